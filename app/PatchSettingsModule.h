#pragma once

#include "core/TransportState.h"
#include "framework/BPMSelector.h"
#include "framework/DarkSlotMachineSelector.h"
#include "framework/OndrelModule.h"

#include <atomic>
#include <cstdint>
#include <string>

class OndrelEngine;
struct PatchInfo;

// The module every patch carries for its patch-wide settings: its panel is
// the rack's top bar (patch title that opens the patch browser or offers the
// plug-in scan, previous and next arrows, settings button, rack rows and
// tempo reels, play toggle, NEW, SAVE and SHARE, CPU meter, frame rate). It
// saves the tempo and the rack rows with the patch; modulation cables may
// drive the tempo (parameter 0), previous patch (1), next patch (2) and play
// (10). It passes notes through unchanged (a MIDI-note module, kind 2).
//
// Threads: the panel (PaintWithEvents and its helpers, BuildPanel, the
// selectors) runs on the render thread under the host's lock;
// ProcessAudioFrame and LoadState on the audio thread (LoadState also while a
// patch loads); ObserveFrame on the audio thread only while the host's lock
// is free. The engine tempo is only ever replaced by one atomic exchange.
class PatchSettingsModule : public OndrelModule, private BPMSelector::Owner
{
public:
    // Parameters.
    static constexpr int kTempo = 0;
    static constexpr int kPatchUp = 1;   // previous patch
    static constexpr int kPatchDown = 2; // next patch
    static constexpr int kPlay = 10;
    static constexpr int kMaxTempo = ::BPMSelector::kMaxTempo;

    // Rack rows: 1 to 3; writes the current patch record.
    class RowsSelector : public OndrelModule::DarkSlotMachineSelector
    {
    public:
        explicit RowsSelector(ModuleAPI& moduleApi) : api(moduleApi) {}
        int GetNumItems() override { return 3; }
        std::string GetItemName(int i) override;
        bool OnClicked() override { return false; }
        void DoAction(int i) override;
        // -1 (nothing chosen) for 0 rows or fewer, 2 for 3 or more.
        int SelectedIndex() override;

    private:
        ModuleAPI& api;
    };

    // Tempo 0 to 300 BPM; a click opens the whole list instead of turning,
    // a chosen tempo replaces the engine's.
    using BPMSelector = ::BPMSelector;

    PatchSettingsModule(OndrelEngine& engine, ModuleAPI& api, const LoadData& data);
    ~PatchSettingsModule() override;

    void BuildPanel(const std::string& displayName) override;
    void PaintWithEvents(const Sprite& panel, MouseState& mouse, const KeyState& keys, RenderLoop* loop) override;
    void ObserveFrame(OndrelFrame* frame) override;
    bool SaveState(ByteBuffer& writer, FileTree* files) override;
    bool LoadState(const LoadData& data) override;
    OndrelFrame* ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame) override;
    void DrawParameter(int i, Texture* texture, bool selected) override;
    PanelAppearance GetPanelStyle() override;

    // The meter's colour (ARGB) for a summed load.
    static uint32_t MeterColour(float load);
    // The current patch record when it belongs to a controller (the only
    // record whose rows may be written); null otherwise.
    static PatchInfo* WritablePatchInfo(ModuleAPI& api);
    // The title's text for the current patch: "Select Patch" for none, the
    // path below the patches folder when the file lies inside it, else the
    // path as stored.
    static std::string PatchTitle(ModuleAPI& api, const std::string& path);
    // The frame-rate readout's text; detailed while the pointer is over it.
    static std::string FrameRateText(int potentialRate, int framesPerSecond, int drawCalls, bool detailed);

    void SetCpuLabel(bool flag);

    const std::string& GetTitleText() const { return cachedTitle; }
    const std::string& GetDisplayName() const { return displayName; }
    const std::string& GetFrameRateText() const { return cachedFrameRateText; }
    bool IsBpmListPending() const { return openBpmList != 0; }
    bool ShowsTwoThreads() const { return twoThreads.load() != 0; }

    OndrelEngine& engine;
    RowsSelector rowsSelector;
    BPMSelector bpmSelector{static_cast<BPMSelector::Owner&>(*this)};

private:
    void PaintTitle(const Sprite& area, MouseState& mouse, RenderLoop* loop, const PatchInfo& info);
    void PaintFrameRate(const Sprite& rect, MouseState& mouse, RenderLoop* loop);
    // A click: a release without drag, not yet consumed, inside rect.
    static bool Clicked(const MouseState& mouse, const Sprite& rect);
    // A drag in progress without the right button, over rect.
    static bool Dragged(const MouseState& mouse, const Sprite& rect);
    // Draws a button or arrow, lit while the pointer is over it.
    void DrawHovered(const Sprite& rect, Texture* texture, const MouseState& mouse);
    void ReplaceTempo(int32_t bpm);
    void OpenTempoList(BPMSelector& selector) override;
    void TempoChosen(BPMSelector& selector, int32_t bpm) override;
    void QueueStep(int parameter, float value, float& last, const char* step);

    Texture* panelBackground = nullptr;
    Texture* rowsTexture = nullptr;
    Texture* cpuMeter = nullptr;
    Texture* settingsButton = nullptr;
    Texture* newButton = nullptr;
    Texture* saveButton = nullptr;
    Texture* shareButton = nullptr;
    Texture* titleTexture = nullptr;
    Texture* frameRateTexture = nullptr;
    Texture* previousArrow = nullptr;
    Texture* nextArrow = nullptr;
    Texture* introHint = nullptr;
    std::string displayName;
    std::string cachedTitle;
    std::atomic<uint8_t> twoThreads{1};
    uint8_t scanning = 0;
    int32_t knownPluginCount = 0;
    uint8_t openBpmList = 0;
    bool lastPlay = false; // the play switch as the audio pass last saw it
    float lastPatchUp = 0.0f;
    float lastPatchDown = 0.0f;
    std::string cachedFrameRateText;
    std::string scanStatus = "Scanning for plugins...";
    TransportState position;
};
