#pragma once

#include "core/Texture.h"
#include "framework/ModuleAPI.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The module API one module host hands its module. It keeps what belongs to
// that module alone: its pool of 200 textures, the sprites and cable ends of
// the current paint pass, the drawing colour, its own host index (host 0 in
// the module's calls means this host) and a bank of 128 sine voices. Every
// other operation goes unchanged to the parent, the program-wide API.
//
// Threads: sprites, connections, colour and textures belong to the render
// thread (under the host's module lock); the voice bank to the audio thread,
// where it never allocates, locks or logs synchronously.
class SecretModuleAPI : public ModuleAPI
{
public:
    static constexpr int kTextures = 200;
    static constexpr int kFirstFreeTexture = 7; // textures 0-6 are kept back
    static constexpr int kCounters = 100;
    static constexpr int kVoices = 128;

    // One sine voice of two partials with a slow random wobble of pitch and
    // level. Everything is 0 until the voice is first played.
    struct RawVoice
    {
        double noise[4] = {};     // filtered noise: 0, 1 fixed smoothing, 2, 3 follow the frequency
        double ampSmooth[2] = {}; // smoothed amplitudes of the two partials
        float increment[2] = {};  // cycles per sample
        float target[2] = {};     // amplitudes to reach by the end of the next block
        float current[2] = {};    // amplitudes at the start of the next block
        double phase[2] = {};     // cycles, at most 1 after each block
        bool active = false;
    };

    // parent: the program-wide API (never null, not owned). host: this
    // module's host index (0 for a free-standing proxy).
    SecretModuleAPI(ModuleAPI* parent, int host);
    ~SecretModuleAPI() override;

    ModuleAPI* GetParent() const { return parent; }
    // The texture of the pool at index (0 to 199), or null.
    SecretTexture* GetTexture(int index);
    int GetTextureCount() const { return numTextures; }
    const RawVoice& GetVoice(int index) const { return voices[index]; }
    double GetVoiceSampleRate() const { return sampleRate; }

    // The points of a line sprite made by DrawLine (its ww holds the count:
    // of samples for kind 1, of (x, y) pairs for the styled kinds):
    // a copy the proxy keeps until the next ClearSprites; null for sprites of
    // other kinds.
    static const float* LinePoints(const Sprite& line);
    static int LinePointCount(const Sprite& line);

    // ModuleAPI ------------------------------------------------------------------
    void Assert(bool condition) override { parent->Assert(condition); }
    void PostMessage(const std::string& text) override { parent->PostMessage(text); }
    std::string TakeMessage() override { return parent->TakeMessage(); }
    ModuleAPI* CreateModuleAPI() override { return parent->CreateModuleAPI(); }
    std::string GetProductName() override { return parent->GetProductName(); }
    bool IsSandboxed() override { return parent->IsSandboxed(); }
    std::string GetSetting(const std::string& key) override { return parent->GetSetting(key); }
    void ClearSprites() override;
    const std::vector<Sprite>& GetSprites() override { return sprites; }
    void SetVerboseLog(bool verbose) override { parent->SetVerboseLog(verbose); }
    bool GetVerboseLog() override { return parent->GetVerboseLog(); }
    void Log(const std::string& text, bool force) override { parent->Log(text, force); }
    void LogText(const char* text, bool force) override { parent->LogText(text, force); }
    bool ReadLog(char* out) override { return parent->ReadLog(out); }
    void SetCounterIndex(int index) override { counterIndex = index; }
    float GetCounterShare(int index) override;
    void OpenURL(const std::string& url) override { parent->OpenURL(url); }
    void DownloadFile(const std::string& url, const std::string& folder, int flag) override
    {
        parent->DownloadFile(url, folder, flag);
    }
    PluginHostID MakeHostIndex(int h) override { return parent->MakeHostIndex(h); }
    FileTree* OpenPatchesTree() override { return parent->OpenPatchesTree(); }
    bool IsKnownFileType(const std::string& name) override { return parent->IsKnownFileType(name); }
    bool CheckConnectionLoops() override { return parent->CheckConnectionLoops(); }

    PluginHostID GetHost() override { return PluginHostID(host); }
    const HostInfo& GetHostInfo() override { return parent->GetHostInfo(); }
    void GetSampleRate(int& rate, int& frames) override { parent->GetSampleRate(rate, frames); }
    void GetHostBlockSize(int& frames, int& level) override { parent->GetHostBlockSize(frames, level); }
    bool IsMultiThreaded() override { return parent->IsMultiThreaded(); }
    std::array<float, 100> GetCpuLoadHistory() override { return parent->GetCpuLoadHistory(); }
    int IsPatchStepperActive() override { return parent->IsPatchStepperActive(); }
    const KeyState& GetKeyState() override { return parent->GetKeyState(); }
    HostEntry* GetHostEntry(int h) override { return parent->GetHostEntry(h); }
    HostEntry* FindHostEntry(int moduleId) override { return parent->FindHostEntry(moduleId); }
    void ListHostEntries(std::map<int, HostEntry*>& out) override { parent->ListHostEntries(out); }
    bool SaveHostState(int h, ByteBuffer& writer, int option) override
    {
        return parent->SaveHostState(h, writer, option);
    }
    void ScanForPlugins() override { parent->ScanForPlugins(); }
    bool GetPluginScanStatus(std::string& text, int& count) override
    {
        return parent->GetPluginScanStatus(text, count);
    }
    bool AbortPluginScan() override { return parent->AbortPluginScan(); }
    std::vector<PluginListEntry> GetPluginList(int category) override { return parent->GetPluginList(category); }
    const std::vector<ConnectionRecord>& GetConnections() override { return connections; }
    juce::CriticalSection* GetPlayerRecord() override { return parent->GetPlayerRecord(); }
    void SetPendingFile(const juce::File* path) override { parent->SetPendingFile(path); }
    bool TakePendingFile(juce::File& out) override { return parent->TakePendingFile(out); }
    void RunCommand(int h, CommandKind kind, const std::string& text) override { parent->RunCommand(h, kind, text); }
    void LoadPlugin(PluginHostID& h, CommandKind kind, const std::string& description) override
    {
        parent->LoadPlugin(h, kind, description);
    }
    void MovePlugin(int moduleId, uint64_t target, CommandKind kind) override
    {
        parent->MovePlugin(moduleId, target, kind);
    }
    void SetFocusParameter(int parameter) override { SetFocusParameter(PluginHostID(host), parameter); }
    // The focus always goes to this host, whatever host is passed.
    void SetFocusParameter(PluginHostID, int parameter) override
    {
        parent->SetFocusParameter(PluginHostID(host), parameter);
    }
    bool GetFocusParameter(int& h, int& parameter) override { return parent->GetFocusParameter(h, parameter); }
    int GetBlockIndex() override { return parent->GetBlockIndex(); }
    void SetBlockIndex(int index) override { parent->SetBlockIndex(index); }
    TransportState GetPosition() override { return parent->GetPosition(); }
    void SetPlayRequest(int request) override { parent->SetPlayRequest(request); }
    void SetSeekSeconds(double seconds, bool apply) override { parent->SetSeekSeconds(seconds, apply); }
    const Canvas2::Style& GetStyle() const override { return static_cast<const ModuleAPI*>(parent)->GetStyle(); }
    const Canvas2::Style& GetStyle() override { return parent->GetStyle(); }
    void SetWindowSize(int width, int height, float dpi) override { parent->SetWindowSize(width, height, dpi); }
    void GetWindowSize(int& width, int& height) override { parent->GetWindowSize(width, height); }
    void GetWindowSize(int& width, int& height, float& dpi) override { parent->GetWindowSize(width, height, dpi); }
    Sprite GetDisplayRect() override;
    Sprite LayoutRect(const Sprite& parentRect, float x, float y, float w, float h, float aspect) override;

    void AppendSprite(const Sprite& sprite) override { sprites.push_back(sprite); }
    void DrawSprite(const Sprite& rect, Texture* texture, float aspect, float meter) override;
    void DrawSprite(const Sprite& parentRect, Texture* texture, float x, float y, float w, float h, float aspect,
                    float meter) override;
    void DrawSprite(const Sprite& parentRect, Texture* texture, float x, float y, float w, float h,
                    float aspect) override;
    void AddSprite(const Sprite& sprite) override;
    // The points are copied: the caller's array may change or go once the
    // call returns.
    void DrawLine(const Sprite& parentRect, const float* points, int count, float thickness, float d, float e) override;
    void DrawLine(const Sprite& parentRect, const float* points, int count, float thickness, float d, float e,
                  float g) override;
    void DrawLine(const Sprite& parentRect, const float* points, int count, float thickness, float d, float e,
                  uint8_t style) override;
    CanvasColor GetColour() override { return color; }
    void SetColourARGB(uint32_t argb) override;
    void SetColour(CanvasColor c) override { color = c; }
    void AddCircle(float x, float y, float w, float h) override;
    // Null once all 193 textures have been handed out.
    Texture* CreateTexture(int kind) override;
    Texture* CreateImageTexture(const juce::File& image, int frame, int frameCount) override;
    Texture* CreateButton(const char* caption) override;
    Texture* CreateHeader(const char* caption) override;
    Texture* CreateIconButton(const char* svgPath, float x, float y, float w, float h) override;
    Texture* CreateButtonTexture(const char* caption) override;
    Texture* CreateToggleTexture(const char* caption) override;
    Texture* CreateTextButtonTexture(const char* caption, const Canvas2::Style& style, bool pressed) override;
    void InvalidateTextures() override;
    void RegisterWidget(PluginHostID h, int parameter, const Sprite& rect) override;
    void AddConnectionRecord(const ConnectionRecord& record) override { connections.push_back(record); }

    void SetDragRecord(int id, const Sprite& sprite) override { parent->SetDragRecord(id, sprite); }
    bool GetDragRecord(int& id, Sprite& sprite) override { return parent->GetDragRecord(id, sprite); }
    bool IsHostBypassed(int h) override { return parent->IsHostBypassed(h); }
    void SetHostColour(int h, CanvasColor colour) override { parent->SetHostColour(h, colour); }
    ParameterRecord* GetParameterBlock(int h) override { return parent->GetParameterBlock(h); }
    const ParameterRecord* GetDrawnParameterBlock(int h) override { return parent->GetDrawnParameterBlock(h); }
    RouteNode* GetChainTree() override { return parent->GetChainTree(); }
    int GetPortType(int h, int parameter) override { return parent->GetPortType(h, parameter); }
    void SetPortType(int h, int parameter, int type) override
    {
        parent->SetPortType(h == 0 ? host : h, parameter, type);
    }
    std::pair<int, int> FindParameter(const ParameterRecord& record) override { return parent->FindParameter(record); }
    bool IsParameterLinked(const ParameterRecord* record) override { return parent->IsParameterLinked(record); }
    void Disconnect(PluginHostID h, int parameter, int kind) override
    {
        parent->Disconnect(PluginHostID(h.host == 0 ? host : h.host), parameter, kind);
    }
    bool ConnectParameters(int hostA, int parameterA, int hostB, int parameterB) override
    {
        return parent->ConnectParameters(hostA, parameterA, hostB, parameterB);
    }
    bool SnapshotParameters() override { return parent->SnapshotParameters(); }

    void SetInstrumentKind(int kind) override { parent->SetInstrumentKind(kind); }
    int GetInstrumentKind() override { return parent->GetInstrumentKind(); }
    void SetInputGain(float gain) override { parent->SetInputGain(gain); }
    float GetInputGain() override { return parent->GetInputGain(); }
    void SetGate(float gate) override { parent->SetGate(gate); }
    float GetGate() override { return parent->GetGate(); }
    void SetDynamics(float dynamics) override { parent->SetDynamics(dynamics); }
    float GetDynamics() override { return parent->GetDynamics(); }
    void SetNoteRange(int lowest, int highest) override { parent->SetNoteRange(lowest, highest); }
    void GetNoteRange(int& lowest, int& highest) override { parent->GetNoteRange(lowest, highest); }
    void SetStringChannel(int string, int channel) override { parent->SetStringChannel(string, channel); }
    int GetStringChannel(int string) override { return parent->GetStringChannel(string); }

    void PrepareVoices(int, double rate) override { sampleRate = rate; }
    bool HasVoices() override { return true; }
    void ResetVoices() override;
    void PlayVoice(int voice, float frequency, float amplitude, float x, float y, bool restart) override;
    void RenderVoices(SignalBlock::StereoArea& buffer) override;

    int GetRackRows() override { return parent->GetRackRows(); }
    void LoadPluginAt(uint64_t nodeId, const std::string& description) override
    {
        parent->LoadPluginAt(nodeId, description);
    }
    const PatchInfo& GetPatchInfo() override { return parent->GetPatchInfo(); }
    uint64_t EnsureChainSlot(int chainId, int slot) override { return parent->EnsureChainSlot(chainId, slot); }
    int32_t GetTableTakeBlock() override { return parent->GetTableTakeBlock(); }
    std::string GetPatchPath() override { return parent->GetPatchPath(); }

private:
    void AddLineSprite(const Sprite& parentRect, const float* points, int count, float thickness, int32_t kind,
                       float meter, float extra, float shape);
    // Uniform float in [0, 1) of the voice bank's own generator.
    float NextRandom();

    ModuleAPI* parent = nullptr;
    std::unique_ptr<SecretTexture[]> textures;
    int32_t numTextures = kFirstFreeTexture;
    CanvasColor color{0, 0, 0, 255};
    int32_t counterIndex = 0;
    int32_t counters[kCounters] = {};
    int32_t host = 0;
    std::vector<Sprite> sprites;
    std::vector<ConnectionRecord> connections;
    // Copies of the line points of this paint pass; each inner array keeps its
    // storage across passes so a steady pass does not allocate.
    std::vector<std::vector<float>> linePoints;
    size_t linePointsUsed = 0;
    RawVoice voices[kVoices];
    double sampleRate = 0.0;
    uint32_t randomState = 0x9e3779b9u;

    SecretModuleAPI(const SecretModuleAPI&) = delete;
    SecretModuleAPI& operator=(const SecretModuleAPI&) = delete;
};
