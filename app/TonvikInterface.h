#pragma once

#include "app/PatchInfo.h"
#include "app/TrackingSettings.h"
#include "engine/OndrelEngineObserver.h"
#include "engine/Platform.h"
#include "core/Canvas2.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class ByteBuffer;
class CommandFifo;
class ExternalAudioSystem;
class FileTree;
class JuceAudioSystem;
class MotherModuleAPI;
class OndrelEngine;
class PluginScanTask;
class ServerInformation;

// The application controller. Every processor holds exactly one. Its
// constructor builds the running system in a fixed order (log file, engine,
// audio system, settings from the "Preferences" folder, then its 200 ms
// timer); its destructor tears it down in the reverse order. In between it is
// where the rest of the program finds the engine, the audio system, the
// settings and the log, and where work for the message thread is queued as
// commands: the timer runs them one at a time.
//
// Threads: construction, destruction, the timer and most operations run on
// the message thread. Log, the settings map, PushCommand (CommandFifo.h) and
// the user messages are safe from any thread.
class TonvikInterface : public OndrelEngineObserver, public PlatformObserver, public juce::Timer
{
public:
    static constexpr int kTimerMilliseconds = 200;
    static constexpr int64_t kMaxInitialLogBytes = 128 * 1024;

    // A request run by the controller's timer on the message thread. Whoever
    // creates a command sets its controller before pushing it; from the push
    // on the queue owns it and the timer destroys it.
    class Command
    {
    public:
        virtual ~Command() = default;
        // Starts or performs the command; returns a text for the user, "" when
        // there is none.
        virtual juce::String Invoke() = 0;
        // True once the command has completed; a command with a result text
        // then copies it into text. The base is finished as soon as Invoke
        // has returned.
        virtual bool IsFinished(juce::String& text);

        TonvikInterface* controller = nullptr;
    };

    // Commands the processor and the views create (their own files).
    class ScanForPluginsCommand;
    class LoadPatchCommand;
    class LoadDAWPatchCommand;

    // productName: the plug-in name cut before a trailing version number
    // ("Tonvik"); version "3.0.54"; wrapperType: JUCE's wrapper type of the
    // build; welcomeExtra: text for the log's welcome line (normally "").
    TonvikInterface(const juce::String& productName, const juce::String& version,
                    juce::AudioProcessor::WrapperType wrapperType, const juce::String& welcomeExtra);
    ~TonvikInterface() override;

    // The product variant of a product name: "Tonvik" and "Brisola" 10,
    // "Arvane" 30, anything else 0 (exact, case-sensitive).
    static int ProductVariantOf(const juce::String& productName);

    // Process-wide values: the product name of the last controller built, and
    // the live controller (null once it is being destroyed).
    static juce::String GetProductName();
    static TonvikInterface* GetLiveController();

    // System ------------------------------------------------------------------
    OndrelEngine* GetEngine() const { return engineOwner.get(); }
    ExternalAudioSystem* GetAudioSystem() const { return audioSystem.get(); }
    // The standalone build's device-level audio system; null in the plug-ins
    // and while no such system can be made.
    JuceAudioSystem* GetStandaloneAudioSystem();
    // The module host services; null until they are built.
    MotherModuleAPI* GetModuleHost() const { return moduleHost; }
    // Null until the server-information fetcher is built.
    ServerInformation* GetServerInformation() const { return serverInformation; }

    int GetProductVariant() const { return productVariant; }
    const juce::String& GetProduct() const { return productName; }
    const juce::String& GetVersion() const { return version; }
    juce::AudioProcessor::WrapperType GetWrapperType() const { return wrapperType; }
    bool IsStandalone() const { return wrapperType == juce::AudioProcessor::wrapperType_Standalone; }
    juce::File GetLogFile() const;

    // Log ---------------------------------------------------------------------
    // Appends the text to the log file (and to the module host services' log
    // ring once they exist). With toUser the text is also kept as a message
    // for the user (TakeUserMessages). Any thread.
    void Log(const juce::String& text, bool toUser = false);
    // Logs the text and keeps it for the user: how command results reach the
    // user.
    void PostMessage(const juce::String& text);
    // The user messages posted since the last call, oldest first.
    juce::StringArray TakeUserMessages();

    // Settings ----------------------------------------------------------------
    void SetSetting(const std::string& key, const std::string& value);
    // "" when the key has no value.
    std::string GetSetting(const std::string& key) const;
    std::map<std::string, std::string> GetSettings() const;

    TrackingSettings& GetTrackingSettings() { return tracking; }
    Canvas2::Style& GetStyle() { return style; }
    bool UsesUdpDisplay() const { return useUdpDisplay; }

    // Window size of the plug-in editor (0, 0: none stored).
    int GetWindowWidth() const { return windowWidth; }
    int GetWindowHeight() const { return windowHeight; }
    void SetWindowSize(int width, int height)
    {
        windowWidth = width;
        windowHeight = height;
    }

    // Size of the render area, written and read through the module API.
    int displayWidth = 1000;
    int displayHeight = 700;
    float displayScale = 80.0f;

    // The patch the rack holds.
    PatchInfo& GetPatchInfo() { return currentPatch; }
    const std::string& GetCurrentPatchPath() const { return currentPatch.path; }

    // Writes "Preferences/tonvik 3.txt". False (and logged) when the file
    // could not be written.
    bool SavePreferences();

    // Commands ----------------------------------------------------------------
    CommandFifo& GetCommandQueue() { return *commandQueue; }
    CommandFifo& GetDownloadQueue() { return *downloadQueue; }
    // Under the controller's lock: no command waits or runs in the command
    // queue (downloads do not count).
    bool IsIdle();
    // One tick of the controller's timer (every 200 ms on the message thread).
    void timerCallback() override;

    // Plug-in scans -----------------------------------------------------------
    // clean: delete the plug-in scan results first; scan: start a scanner on
    // folder ("" for the default locations); without scan the catalogue is
    // rebuilt at once. Does nothing while a scan is in progress.
    void ScanForPlugins(bool clean, bool scan, const std::string& folder);
    // A scan is in progress and has not finished.
    bool IsPluginScanRunning() const;
    bool HasPluginScan() const { return scanner != nullptr; }
    // Asks a running scan to stop; true when no scan is left unfinished.
    bool AbortPluginScan();
    // Progress of a running scan: one waiting line (or "") and true while
    // the scan is unfinished; false and "" otherwise. count: the known
    // plug-in count.
    bool GetPluginScanStatus(juce::String& line, int& count);
    int GetKnownPluginCount() const { return knownPluginCount; }
    // Makes the scanner for a scan request (clean, folder). Until the scanner
    // thread of the plug-in host exists nothing makes one and a scan request
    // is logged as not started.
    std::function<std::shared_ptr<PluginScanTask>(bool clean, const std::string& folder)> scannerFactory;

    // Rack and patches --------------------------------------------------------
    // The output stage of player 0 may run (the host prepared the processor).
    void EnableOutputProcessing(bool enable);
    bool IsOutputProcessingEnabled() const { return outputProcessingEnabled; }
    void CloseAllPluginWindows();
    void ReleasePlayer();
    // Builds the start-up rack of a patch-settings and a MIDI-control module.
    void LoadPatchSettingsPatch();
    // Loads a patch by reference (file, name, built-in name, number, step,
    // "Recent", or "" for the default rack); false with error set when the
    // patch was not loaded.
    bool LoadPatch(const std::string& reference, juce::String& error);
    // Rebuilds the rack from a plug-in state block.
    bool LoadDAWPatch(const void* data, int size, juce::String& error);
    // Appends the plug-in state block of the current rack to out.
    bool GetDAWState(const std::string& currentPatchPath, ByteBuffer& out);
    // The patch references and state blocks asked for while the patch
    // loaders are not part of the program, oldest first.
    juce::StringArray GetUnservedPatchRequests() const;

    // Free helpers kept with the controller.
    // The "Patches/<product name>" folder of the user data folder, created
    // when missing.
    static std::string GetPatchesDirectory();

private:
    void ReadSettingsFiles(FileTree& preferences);
    void RunCatalogueStep();
    // One queue's two sub-steps of a tick; toLog: Invoke texts go to the log
    // ring rather than to the user.
    void RunQueue(CommandFifo& queue, std::vector<std::unique_ptr<Command>>& running, bool invokeTextsToLog);
    void DestroyCommands();
    void NoteUnservedRequest(const juce::String& what);

    // OndrelEngineObserver: engine messages go to the log with a level prefix.
    void OnMessage(int level, const juce::String& text) override;

    juce::String productName;
    juce::String version;
    juce::AudioProcessor::WrapperType wrapperType;
    int productVariant = 0;

    std::unique_ptr<OndrelEngine> engineOwner;
    std::unique_ptr<juce::FileLogger> logger;
    MotherModuleAPI* moduleHost = nullptr;          // built by the module framework
    ServerInformation* serverInformation = nullptr; // built by the download service

    PatchInfo currentPatch;
    int windowWidth = 0;
    int windowHeight = 0;
    int knownPluginCount = 0;
    bool useUdpDisplay = false;
    bool outputProcessingEnabled = false;

    std::unique_ptr<CommandFifo> commandQueue;
    std::unique_ptr<CommandFifo> downloadQueue;
    std::vector<std::unique_ptr<Command>> runningCommands;
    std::vector<std::unique_ptr<Command>> runningDownloads;

    std::shared_ptr<PluginScanTask> scanner;
    std::unique_ptr<ExternalAudioSystem> audioSystem;
    JuceAudioSystem* standaloneAudioSystem = nullptr; // built by the standalone shell

    mutable juce::CriticalSection settingsLock;
    std::map<std::string, std::string> settings;

    TrackingSettings tracking;
    Canvas2::Style style;

    juce::CriticalSection userMessageLock;
    juce::StringArray userMessages;
    mutable juce::CriticalSection requestLock;
    juce::StringArray unservedRequests;

    // Guards the command queue, its running list and IsIdle.
    juce::CriticalSection lock;

    JUCE_DECLARE_NON_COPYABLE(TonvikInterface)
};
