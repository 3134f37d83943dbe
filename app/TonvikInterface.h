#pragma once

#include "app/TrackingSettings.h"
#include "core/Sprite.h"
#include "engine/OndrelEngineObserver.h"
#include "engine/Platform.h"
#include "framework/ModuleHostController.h"
#include "framework/PatchInfo.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class ByteBuffer;
class CommandFifo;
struct LoadData;
class PluginManager;
struct RouteNode;
class ExternalAudioSystem;
class FileTree;
class JuceAudioSystem;
class MotherModuleAPI;
class OndrelEngine;
class OndrelPlayer;
class VSTHostProcessor;
class PluginScanTask;
class ServerInformation;

// The application controller. Every processor holds exactly one. Its
// constructor builds the running system in a fixed order (log file, engine,
// audio system, settings from the "Preferences" folder, then its 200 ms
// timer); its destructor tears it down in the reverse order. In between it is
// where the rest of the program finds the engine, the audio system, the
// settings and the log, and where work for the message thread is queued as
// commands: the timer runs them one at a time. It owns the module host
// services (the program-wide module API), which reach it back through
// ModuleHostController.
//
// Threads: construction, destruction, the timer and most operations run on
// the message thread. Log, the settings map, PushCommand (CommandFifo.h) and
// the module host services' calls are safe from any thread.
class TonvikInterface : public OndrelEngineObserver,
                        public PlatformObserver,
                        public juce::Timer,
                        public ModuleHostController
{
public:
    static constexpr int kTimerMilliseconds = 200;
    static constexpr int64_t kMaxInitialLogBytes = 128 * 1024;
    // Shut-down waits this long for a running plug-in scan, then asks it to
    // stop and waits up to kScanStopGraceMs more.
    static constexpr int kScanShutdownGraceMs = 10000;
    static constexpr int kScanStopGraceMs = 5000;
    // Shut-down asks a running command thread to end and waits this long
    // for it (commandStopGraceMs, which tests shorten).
    static constexpr int kCommandStopGraceMs = 10000;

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
        // Shut-down: asks work running on a thread of the command's own to
        // end and waits up to milliseconds for that thread. False when it
        // still runs; the command must then not be destroyed. The base has
        // no thread.
        virtual bool StopWork(int milliseconds);

        TonvikInterface* controller = nullptr;
    };

    // Commands the processor and the views create (their own files).
    class ScanForPluginsCommand;
    class LoadPatchCommand;
    class LoadDAWPatchCommand;
    class DownloadCommand;
    class SharePatchCommand;
    class ClearPatchCommand;
    class SavePatchCommand;
    class LoadPluginCommand;
    class MovePluginCommand;
    class CloseAllExternalVSTWindowsCommand;
    class ShowExternalPluginWindowCommand;
    class BrowseResourceCommand;
    class LoadResourceCommand;
    class SelectFolderCommand;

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
    OndrelEngine* GetEngine() const override { return engineOwner.get(); }
    ExternalAudioSystem* GetAudioSystem() const { return audioSystem.get(); }
    // The standalone build's device-level audio system; null in the plug-ins
    // and while no such system can be made.
    JuceAudioSystem* GetStandaloneAudioSystem();
    // The module host services (the program-wide module API).
    MotherModuleAPI* GetModuleHost() const { return moduleHost.get(); }
    // The server-information fetcher; null only during construction.
    ServerInformation* GetServerInformation() const { return serverInformation.get(); }

    int GetProductVariant() const { return productVariant; }
    const juce::String& GetProduct() const { return productName; }
    const juce::String& GetVersion() const { return version; }
    juce::AudioProcessor::WrapperType GetWrapperType() const { return wrapperType; }
    bool IsStandalone() const { return wrapperType == juce::AudioProcessor::wrapperType_Standalone; }
    juce::File GetLogFile() const;

    // Log ---------------------------------------------------------------------
    // Appends the text and a newline to the module host services' log ring
    // and writes it to the log file. With toUser the text also becomes the
    // pending user message. Any thread.
    void Log(const juce::String& text, bool toUser = false);
    // The text goes to the log file and, through the module host services,
    // to their log ring and the pending user message: how command results
    // reach the user.
    void PostMessage(const juce::String& text);
    void LogToFile(const std::string& text) override;

    // Settings ----------------------------------------------------------------
    void SetSetting(const std::string& key, const std::string& value);
    // "" when the key has no value.
    std::string GetSetting(const std::string& key) override;
    std::map<std::string, std::string> GetSettings() const;

    // The tracking values the preferences file keeps, as the module host
    // services hold them.
    TrackingSettings GetTrackingSettings() const;
    void SetTrackingSettings(const TrackingSettings& values);
    bool UsesUdpDisplay() const { return useUdpDisplay; }

    // Size of the plug-in editor window (0, 0: none stored), kept in the
    // preferences file.
    int GetEditorWidth() const { return editorWidth.load(); }
    int GetEditorHeight() const { return editorHeight.load(); }
    void SetEditorSize(int width, int height)
    {
        editorWidth = width;
        editorHeight = height;
    }

    // ModuleHostController: the render area (1000 x 700 at 80 dots per inch
    // at first), the key state of the current frame, the focused parameter.
    void SetWindowSize(int width, int height, float dpi) override;
    void GetWindowSize(int& width, int& height, float& dpi) const override;
    const KeyState& GetKeyState() const override { return keyState; }
    int GetRackRows() const override { return currentPatch.rows; }
    const PatchInfo* GetCurrentPatchInfo() const override { return &currentPatch; }
    KeyState& EditKeyState() { return keyState; }
    void SetFocusParameter(int host, int parameter) override;
    void GetFocusParameter(int& host, int& parameter) const override;
    // Commands asked for by modules: the command of the request's kind is
    // queued; false (and logged) for an unknown kind or a full queue.
    bool QueueCommand(const ControllerCommandRequest& request) override;
    // Queues a DownloadCommand (overwrite: non-zero) on the download queue.
    bool QueueDownload(const std::string& url, const std::string& folder, int flag) override;

    // The patch the rack holds.
    PatchInfo& GetPatchInfo() { return currentPatch; }
    // A copy of its path, taken under the lock every writer of the path holds:
    // hosts ask for the plug-in state from threads of their own while the
    // command thread loads patches. Any thread.
    std::string GetCurrentPatchPath() const override;
    // Sets the path alone (a patch saved under a new name). Loading threads.
    void SetCurrentPatchPath(const std::string& path);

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
    // ModuleHostController: the module API's scan (no clean, no scanner
    // start: the catalogue is rebuilt); whether a scan exists; its progress
    // (one waiting line or "" and true while unfinished, false and "" else;
    // count: the known plug-in count); asking it to stop (true when no scan
    // is left unfinished).
    void ScanForPlugins() override { ScanForPlugins(false, false, ""); }
    bool HasPluginScan() const override;
    bool GetPluginScanStatus(std::string& line, int& count) override;
    bool AbortPluginScan() override;
    int GetKnownPluginCount() const { return knownPluginCount.load(); }
    // Makes and starts the scanner for a scan request (clean, folder): the
    // plug-in scanner thread (PluginScanner) by default; tests put their own.
    std::function<std::shared_ptr<PluginScanTask>(bool clean, const std::string& folder)> scannerFactory;
    // How long shut-down waits for a running command thread before it logs
    // an error and leaves the thread running (see DestroyCommands).
    int commandStopGraceMs = kCommandStopGraceMs;

    // Rack and patches --------------------------------------------------------
    // Player 0, which holds the rack.
    OndrelPlayer* GetPlayer() const;
    // The processor in rack slot index of player 0; empty for an index of 0
    // or below (or beyond the rack).
    std::shared_ptr<VSTHostProcessor> GetSlot(int index) const;
    // Rack slot index (0..99) of player 0; null beyond the rack.
    PluginManager* GetRackSlot(int index) const;
    // The output stage of player 0 may run (the host prepared the processor).
    void EnableOutputProcessing(bool enable);
    // Closes the editor windows of every rack slot of player 0.
    void CloseAllPluginWindows();
    // Closes the plug-in windows and stops the live track.
    void ReleasePlayer();

    // Loads what the text names into rack slot host of player 0 and fills
    // the slot's host record (a new module id, the index, the name and the
    // panel style). clearFirst also resets the slot's parameters; an empty
    // name only empties the slot; "MPE Guitar" changes nothing. Returns "" on
    // success, else the reason ("No host" beyond the rack); a failed load
    // leaves the host record empty. Loading thread or message thread; callers
    // that rebuild the whole rack hold the rack lock.
    juce::String MakeChainEntry(int host, const juce::String& name, const LoadData& loadData, bool clearFirst);
    // MakeChainEntry for a module that a patch names: a module this build
    // cannot make is logged as "Error: the module <name> could not be made:
    // <reason>", and the patch goes on without it. Returns the reason.
    juce::String MakePatchModule(int host, const juce::String& name, const LoadData& loadData);

    // Patch files (app/PatchFiles.cpp, app/ReadPatch.cpp) --------------------
    // Writes the rack as a ".patch" file named after file (its extension
    // replaced); false, with a message for the user, when it was not written.
    bool SavePatch(const juce::File& file);
    // Loads a patch by reference (file, name, built-in name, number, step,
    // "Recent", or "" for the default rack); false with error set when the
    // patch was not loaded and the default rack took its place.
    bool LoadPatch(const std::string& reference, juce::String& error);
    // Reads the patch text of entryName in tree ("" or a missing name: the
    // tree's only ".patch" entry) into the rack, and its routing into root.
    bool ReadPatch(FileTree& tree, const std::string& entryName, RouteNode& root, juce::String& error);
    // Rebuilds the rack from a plug-in state block; false when it could not
    // be read: the reason is logged and the rack becomes a new instance's.
    bool LoadDAWPatch(const void* data, int size, juce::String& error);
    // Appends the plug-in state block of the current rack to out: the rack as
    // a compressed patch named after currentPatchPath (or "Default"). False
    // when it could not be written.
    bool GetDAWState(const std::string& currentPatchPath, ByteBuffer& out);

    // TONVIK 2 patches (app/LegacyPatchImport.cpp) --------------------------
    // Imports the ".opatch" file at path into the fixed rack; "" on success,
    // else ".opatch file not found", ".opatch file couldnt be read" (rack
    // untouched) or the collected load errors.
    juce::String LoadOPatch(const juce::String& path);
    juce::String ImportOPatch(const juce::String& path, std::shared_ptr<juce::XmlElement> document);
    // Loads the module name (none for "" or "Keyboard") into host with the
    // Base64 state (decoded from 3 characters on) as raw data; a failure
    // appends its error and ". " to errors. True when it loaded.
    bool LoadModuleFromText(int host, const juce::String& name, const juce::String& state, juce::String& errors);

    // Built-in racks (app/BuiltInPatches.cpp) --------------------------------
    // Empties the rack except slot 32 and starts a new current patch named
    // name; with an empty name also loads the default rack.
    void BuildDefaultRack(const std::string& name);
    // The same with three rows; with an empty name the live-track rack.
    void BuildLiveTrackRack(const std::string& name);
    // The tracker of the current instrument kind into slot 1.
    void LoadTrackerModule(const LoadData& loadData);
    void LoadIntroductionPatch();
    // The mini patch of the current instrument kind.
    void LoadMiniPatch();
    void LoadStringSeparationPatch();
    void LoadStratumAmpPatch();
    // Start-up: patch settings and MIDI control, without a rack reset.
    void LoadPatchSettingsPatch();
    void LoadRemotePatch();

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
    // Shut-down: queued commands are destroyed unrun; running ones are asked
    // to stop and waited for, together, at most commandStopGraceMs. A
    // command whose thread outlasts that is logged and parked for the rest
    // of the process instead of destroyed: never killed (its thread may hold
    // the rack lock), never waited for again.
    void DestroyCommands();
    // Runs a built-in patch when reference names one.
    bool RunBuiltInPatch(const std::string& reference);
    // Empties the rack but for MIDI Control and starts a new current patch;
    // player 0, or null without one.
    OndrelPlayer* ResetRack(const std::string& name, int rows);

    // OndrelEngineObserver: engine messages go to the log with a level prefix.
    void OnMessage(int level, const juce::String& text) override;

    juce::String productName;
    juce::String version;
    juce::AudioProcessor::WrapperType wrapperType;
    int productVariant = 0;

    std::unique_ptr<OndrelEngine> engineOwner;
    std::unique_ptr<juce::FileLogger> logger;
    std::unique_ptr<MotherModuleAPI> moduleHost;
    std::unique_ptr<ServerInformation> serverInformation; // made after the settings are read

    std::atomic<int> displayWidth{1000};
    std::atomic<int> displayHeight{700};
    std::atomic<float> displayDpi{80.0f};
    std::atomic<int> focusHost{0};
    std::atomic<int> focusParameter{0};
    KeyState keyState;

    PatchInfo currentPatch;
    mutable std::mutex patchPathLock; // held by every write of currentPatch.path
    std::atomic<int> editorWidth{0};  // the host may save the preferences from its own thread
    std::atomic<int> editorHeight{0};
    std::atomic<int> knownPluginCount{0};
    bool catalogueBuilt = false; // the first tick after start-up builds it
    bool useUdpDisplay = false;

    std::unique_ptr<CommandFifo> commandQueue;
    std::unique_ptr<CommandFifo> downloadQueue;
    std::vector<std::unique_ptr<Command>> runningCommands;
    std::vector<std::unique_ptr<Command>> runningDownloads;

    std::shared_ptr<PluginScanTask> scanner;
    std::unique_ptr<ExternalAudioSystem> audioSystem;
    std::unique_ptr<JuceAudioSystem> standaloneAudioSystem; // made on first request in the standalone program

    mutable juce::CriticalSection settingsLock;
    std::map<std::string, std::string> settings;

    // Guards the command queue, its running list and IsIdle.
    juce::CriticalSection lock;

    JUCE_DECLARE_NON_COPYABLE(TonvikInterface)
};
