#pragma once

#include "framework/ModuleAPI.h"
#include "framework/ModuleLogRing.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class ModuleHostController;
struct ControllerCommandRequest;
class OndrelEngine;
class OndrelPlayer;

// The program-wide module API: one per program (or plug-in instance), owned by
// the application controller and deleted last. It holds the settings every
// module shares (style, tracking settings), the module log, the message and
// file waiting for the user, the file extensions modules can import and the
// HostInfo; the engine, player 0, the plug-in lists, the key state, the window
// size, the focus, the settings and the command queues it reaches through the
// controller. Drawing operations get neutral answers: nothing is kept, texture
// creators return null, the colour is opaque white.
//
// Threads: modules call it from the message, render and audio threads. What
// the audio thread reaches (tracking settings, sample rate, the log, the
// transport requests) is atomic and never waits; the message and the pending
// file are guarded by a short spin lock and belong to the other threads.
class MotherModuleAPI : public ModuleAPI, private juce::Timer
{
public:
    static constexpr const char* kVersion = TONVIK_VERSION; // the project VERSION (CMakeLists.txt)
    static constexpr int kStrings = 6;

    // controller may be null (then no engine, settings or commands are
    // reachable). instrumentKind: the product variant (10 guitar, 30 cello,
    // else 0). wrapperType: JUCE's wrapper type of the build. Makes sure the
    // user data folder holds "readme.txt" and registers the extensions
    // modules can import: "sfz" and one per script "Lua/Import.<ext>.lua".
    MotherModuleAPI(ModuleHostController* controller, const std::string& productName, int instrumentKind,
                    int wrapperType);
    ~MotherModuleAPI() override;

    // The style the controller fills from "style.txt" at start-up.
    Canvas2::Style& EditStyle() { return style; }
    // Where the controller adds the start-up texts of the server information.
    HostInfo& EditHostInfo() { return hostInfo; }
    const std::vector<std::string>& GetRegisteredExtensions() const { return registeredExtensions; }
    ModuleHostController* GetController() const { return controller; }

    // The engine and its player 0 through the controller; null when missing.
    OndrelEngine* GetEngine() const;
    OndrelPlayer* GetPlayer() const;

    // The decimal integer that begins the text; 0 when it does not begin with
    // a number or the number does not fit 32 bits.
    static int ParseIntOrZero(const std::string& text);

    // ModuleAPI ------------------------------------------------------------------
    void Assert(bool condition) override;
    void PostMessage(const std::string& text) override;
    std::string TakeMessage() override;
    ModuleAPI* CreateModuleAPI() override;
    std::string GetProductName() override { return hostInfo.productName; }
    bool IsSandboxed() override { return false; }
    std::string GetSetting(const std::string& key) override;
    void ClearSprites() override {}
    const std::vector<Sprite>& GetSprites() override { return noSprites; }
    void SetVerboseLog(bool verbose) override { verboseLog.store(verbose); }
    bool GetVerboseLog() override { return verboseLog.load(); }
    void Log(const std::string& text, bool force) override { LogText(text.c_str(), force); }
    void LogText(const char* text, bool force) override;
    bool ReadLog(char* out) override;
    void SetCounterIndex(int) override {}
    float GetCounterShare(int) override { return 0.0f; }
    void OpenURL(const std::string& url) override;
    void DownloadFile(const std::string& url, const std::string& folder, int flag) override;
    PluginHostID MakeHostIndex(int host) override { return PluginHostID(host); }
    FileTree* OpenPatchesTree() override;
    bool IsKnownFileType(const std::string& name) override;
    bool CheckConnectionLoops() override;

    PluginHostID GetHost() override { return PluginHostID(0); }
    const HostInfo& GetHostInfo() override { return hostInfo; }
    void GetSampleRate(int& rate, int& frames) override;
    void GetHostBlockSize(int& frames, int& level) override;
    bool IsMultiThreaded() override;
    std::array<float, 100> GetCpuLoadHistory() override;
    int IsPatchStepperActive() override;
    const KeyState& GetKeyState() override;
    HostEntry* GetHostEntry(int host) override;
    HostEntry* FindHostEntry(int moduleId) override;
    void ListHostEntries(std::map<int, HostEntry*>& out) override;
    bool SaveHostState(int host, ByteBuffer& writer, int option) override;
    void ScanForPlugins() override;
    bool GetPluginScanStatus(std::string& text, int& count) override;
    bool AbortPluginScan() override;
    std::vector<PluginListEntry> GetPluginList(int category) override;
    const std::vector<ConnectionRecord>& GetConnections() override { return noConnections; }
    juce::CriticalSection* GetPlayerRecord() override;
    void SetPendingFile(const juce::File* path) override;
    bool TakePendingFile(juce::File& out) override;
    void RunCommand(int host, CommandKind kind, const std::string& text) override;
    void LoadPlugin(PluginHostID& host, CommandKind kind, const std::string& description) override;
    void MovePlugin(int moduleId, uint64_t target, CommandKind kind) override;
    void SetFocusParameter(int parameter) override;
    void SetFocusParameter(PluginHostID host, int parameter) override;
    bool GetFocusParameter(int& host, int& parameter) override;
    int GetBlockIndex() override;
    void SetBlockIndex(int index) override;
    TransportState GetPosition() override;
    void SetPlayRequest(int request) override;
    void SetSeekSeconds(double seconds, bool apply) override;
    const Canvas2::Style& GetStyle() const override { return style; }
    const Canvas2::Style& GetStyle() override { return style; }
    void SetWindowSize(int width, int height, float dpi) override;
    void GetWindowSize(int& width, int& height) override;
    void GetWindowSize(int& width, int& height, float& dpi) override;
    Sprite GetDisplayRect() override;
    Sprite LayoutRect(const Sprite& parent, float x, float y, float w, float h, float aspect) override;

    void AppendSprite(const Sprite&) override {}
    void DrawSprite(const Sprite&, Texture*, float, float) override {}
    void DrawSprite(const Sprite&, Texture*, float, float, float, float, float, float) override {}
    void DrawSprite(const Sprite&, Texture*, float, float, float, float, float) override {}
    void AddSprite(const Sprite&) override {}
    void DrawLine(const Sprite&, const float*, int, float, float, float) override {}
    void DrawLine(const Sprite&, const float*, int, float, float, float, float) override {}
    void DrawLine(const Sprite&, const float*, int, float, float, float, uint8_t) override {}
    CanvasColor GetColour() override { return CanvasColor{255, 255, 255, 255}; }
    void SetColourARGB(uint32_t) override {}
    void SetColour(CanvasColor) override {}
    void AddCircle(float, float, float, float) override {}
    Texture* CreateTexture(int) override { return nullptr; }
    Texture* CreateImageTexture(const juce::File&, int, int) override { return nullptr; }
    Texture* CreateButton(const char*) override { return nullptr; }
    Texture* CreateHeader(const char*) override { return nullptr; }
    Texture* CreateIconButton(const char*, float, float, float, float) override { return nullptr; }
    Texture* CreateButtonTexture(const char*) override { return nullptr; }
    Texture* CreateToggleTexture(const char*) override { return nullptr; }
    Texture* CreateTextButtonTexture(const char*, const Canvas2::Style&, bool) override { return nullptr; }
    void InvalidateTextures() override {}
    void RegisterWidget(PluginHostID, int, const Sprite&) override {}
    void AddConnectionRecord(const ConnectionRecord&) override {}

    void SetDragRecord(int id, const Sprite& sprite) override;
    bool GetDragRecord(int& id, Sprite& sprite) override;
    bool IsHostBypassed(int host) override;
    void SetHostColour(int host, CanvasColor colour) override;
    ParameterRecord* GetParameterBlock(int host) override;
    const ParameterRecord* GetDrawnParameterBlock(int host) override;
    RouteNode* GetChainTree() override;
    int GetPortType(int host, int parameter) override;
    void SetPortType(int host, int parameter, int type) override;
    std::pair<int, int> FindParameter(const ParameterRecord& record) override;
    bool IsParameterLinked(const ParameterRecord* record) override;
    void Disconnect(PluginHostID host, int parameter, int kind) override;
    bool ConnectParameters(int hostA, int parameterA, int hostB, int parameterB) override;
    bool SnapshotParameters() override;

    void SetInstrumentKind(int kind) override { instrumentKind.store(kind); }
    int GetInstrumentKind() override { return instrumentKind.load(); }
    void SetInputGain(float gain) override { inputGain.store(gain); }
    float GetInputGain() override { return inputGain.load(); }
    void SetGate(float value) override { gate.store(value); }
    float GetGate() override { return gate.load(); }
    void SetDynamics(float value) override { dynamics.store(value); }
    float GetDynamics() override { return dynamics.load(); }
    void SetNoteRange(int lowest, int highest) override;
    void GetNoteRange(int& lowest, int& highest) override;
    // Strings 0 to 5; other indices are ignored (Get gives 0).
    void SetStringChannel(int string, int channel) override;
    int GetStringChannel(int string) override;

    void PrepareVoices(int, double) override {}
    bool HasVoices() override { return false; }
    void ResetVoices() override {}
    void PlayVoice(int, float, float, float, float, bool) override {}
    void RenderVoices(SignalBlock::StereoArea&) override {}

    // The controller's current patch record; 2 without a controller.
    int GetRackRows() override;
    void LoadPluginAt(uint64_t nodeId, const std::string& description) override;
    const PatchInfo& GetPatchInfo() override;
    uint64_t EnsureChainSlot(int chainId, int slot) override;
    int32_t GetTableTakeBlock() override;
    std::string GetPatchPath() override;

private:
    void RegisterImportScripts();
    void QueueCommand(const ControllerCommandRequest& request);
    void timerCallback() override;

    ModuleHostController* controller = nullptr;
    Canvas2::Style style;
    std::atomic<int32_t> instrumentKind{0};
    std::atomic<int64_t> noteRange{0}; // lowest in the low half, highest in the high half
    std::atomic<float> inputGain{0.0f};
    std::atomic<float> gate{0.14f};
    std::atomic<float> dynamics{0.33f};
    std::atomic<int32_t> stringChannels[kStrings];
    std::atomic<bool> verboseLog{false};
    ModuleLogRing log;
    Sprite dragSprite{1, 1};
    int32_t dragId = 0;
    HostInfo hostInfo;
    std::vector<std::string> registeredExtensions;

    juce::SpinLock pendingLock; // guards the two fields below
    std::string pendingMessage;
    juce::File pendingFile;
    std::unique_ptr<juce::FileChooser> chooser;

    const std::vector<Sprite> noSprites;
    const std::vector<ConnectionRecord> noConnections;
    const KeyState noKeys;

    JUCE_DECLARE_NON_COPYABLE(MotherModuleAPI)
};
