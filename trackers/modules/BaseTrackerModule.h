#pragma once

#include "core/OndrelFrame.h"
#include "core/SignalBlock.h"
#include "framework/SlotMachineSelector.h"
#include "framework/PrismDisplay.h"
#include "trackers/base/ThreadedOndrelModule.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class DFTModule;
class FinalTracker3Module;
class FinalTrackerModule;
class Texture;

// A tracker module of one input channel whose hops go through the spectral
// front end and then one note stage, which decides everything: the
// two-note cello and violin stage (FinalTracker3Module), or the one-note
// stage (FinalTrackerModule) when built for the bass kind (20). The note
// range (36..100 at construction) is chosen on the panel among four
// instrument ranges and read by the note stage at every hop. Adds no flags
// of its own to the frames and saves no state of its own.
//
// Parameters: 1 polyphony (unpainted, read by nothing), 2 INPUT GAIN
// (value x 20 dB), 6 GATE (handed to the note stage), 8 NOISE FLOOR
// (value x 20 - 90 dB, handed to the front end every hop).
//
// Threads: ProcessAudioFrame on the audio thread (gain, input level, the
// noise floor for the analysis, then the threaded base); AnalyseBlock on the
// tracking thread, or inline on the audio thread until threading is on; the
// panel on the render thread, which reads the display copies, the input
// level and the front end's level as single words (display only, a paint may
// mix two hops). The range selector writes the two atomic note bounds from
// the render thread; a hop may see a new lowest and an old highest note once.
// The spectral analysis a rate change replaced is freed by the paint pass
// (or the next Prepare, or the destructor), never by the hop.
class BaseTrackerModule : public ThreadedOndrelModule
{
public:
    // Parameter indices.
    static constexpr int kPolyphony = 1;
    static constexpr int kInputGain = 2;
    static constexpr int kRangeTexture = 3; // the range selector draws into parameter 3's texture
    static constexpr int kGate = 6;
    static constexpr int kNoiseFloor = 8;

    static constexpr const char* kBannerText = "NOT USABLE YET!";

    class PolyphonySelector : public OndrelModule::SlotMachineSelector
    {
    public:
        explicit PolyphonySelector(BaseTrackerModule& owner) : module(owner) {}
        int GetNumItems() override { return 2; }
        std::string GetItemName(int i) override;
        // Makes parameter 1 a plain record again, then sets it to i.
        void DoAction(int i) override;
        int SelectedIndex() override;

    private:
        BaseTrackerModule& module;
    };

    // "E1 BASS" 28..83, "C2 CELLO" 36..91, "C3 VIOLA" 48..100, "G3 VIOLIN"
    // 55..100.
    class LowestNoteSelector : public OndrelModule::SlotMachineSelector
    {
    public:
        explicit LowestNoteSelector(BaseTrackerModule& owner) : module(owner) {}
        int GetNumItems() override { return 4; }
        std::string GetItemName(int i) override;
        void DoAction(int i) override;
        int SelectedIndex() override;

    private:
        BaseTrackerModule& module;
    };

    // kind: the InstrumentKind (20 builds the one-note stage). The note range
    // lowest..highest holds until the panel's range selector changes it.
    BaseTrackerModule(int kind, ModuleAPI& api, int lowest, int highest, bool forcedThreading);
    ~BaseTrackerModule() override;

    void BuildPanel(const std::string& displayName) override;
    void PaintWithEvents(const Sprite& panel, MouseState& mouse, const KeyState& keys, RenderLoop* loop) override;
    void Prepare(bool flag, int32_t sampleRate, int32_t blockSize) override;
    OndrelFrame* ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame) override;
    void DrawParameter(int i, Texture* texture, bool selected) override;
    PanelAppearance GetPanelStyle() override;
    // The front end, then the note stage, on one 256-frame hop; null for any
    // other length or when the stage gave no frame.
    OndrelFrame* AnalyseBlock(SignalBlock& block, OndrelFrame& work) override;

    // The note stage's level next to the GATE knob.
    float GetLevelIndicator() const;
    int GetKind() const { return instrumentKind; }
    int GetLowestNote() const { return lowestNote.load(std::memory_order_relaxed); }
    int GetHighestNote() const { return highestNote.load(std::memory_order_relaxed); }
    int GetSampleRate() const { return sampleRate.load(std::memory_order_relaxed); }
    float GetInputLevel() const { return inputLevel.load(std::memory_order_relaxed); }
    // The front end's dB level of the newest hop, for the NOISE FLOOR knob.
    float GetFrontEndLevel() const { return frontEndLevel.load(std::memory_order_relaxed); }
    int GetDisplayCount() const { return displayCount.load(std::memory_order_relaxed); }
    float GetDisplayPitch(int i) const { return displayPitch[i].load(std::memory_order_relaxed); }
    float GetDisplayLevel(int i) const { return displayLevel[i].load(std::memory_order_relaxed); }
    int GetHelpIndex() const { return helpIndex; }
    Texture* GetBannerTexture() const { return bannerTexture; }
    Texture* GetHelpTexture() const { return helpTexture; }
    LowestNoteSelector& RangeSelector() { return lowestNoteSelector; }
    PolyphonySelector& Polyphony() { return polyphonySelector; }

    // The analysis' own objects: read them on the analysis thread, or while
    // no hop runs (tests, tools). Exactly one note stage is present.
    DFTModule& FrontEnd() { return *dft; }
    FinalTrackerModule* OneNoteStage() { return finalTracker.get(); }
    FinalTracker3Module* TwoNoteStage() { return finalTracker3.get(); }

    // Panel rectangles (fractions of the module area).
    static constexpr float kRangeRect[4] = {0.61f, 0.6f, 0.33f, 0.11f};
    static constexpr float kInputGainRect[4] = {0.0f, 0.55f, 0.5f, 0.22f};
    static constexpr float kGateRect[4] = {0.5f, 0.77f, 0.5f, 0.22f};
    static constexpr float kNoiseFloorRect[4] = {0.0f, 0.77f, 0.5f, 0.22f};
    static constexpr float kDisplayRect[4] = {0.0f, 0.1f, 1.0f, 0.44f};
    static constexpr float kBannerRect[4] = {0.05f, 0.11f, 0.9f, 0.11f};

private:
    void UpdateHelpText(int index);
    void PublishDisplay(const OndrelFrame* result);
    void SetStageGate(float value);
    int IconNumber() const;

    std::atomic<int32_t> lowestNote;
    std::atomic<int32_t> highestNote;
    const int instrumentKind;
    std::atomic<int32_t> sampleRate{44100};
    std::unique_ptr<DFTModule> dft;
    std::shared_ptr<FinalTrackerModule> finalTracker;
    std::shared_ptr<FinalTracker3Module> finalTracker3;
    std::atomic<float> inputLevel{0.0f};
    std::atomic<float> noiseFloorDb{-80.0f}; // parameter 8 x 20 - 90, towards the analysis

    // Towards the panel.
    std::atomic<float> frontEndLevel{-90.0f}; // dB level of the newest hop
    std::atomic<int32_t> displayCount{0};
    std::atomic<float> displayPitch[8] = {};
    std::atomic<float> displayLevel[8] = {};
    float mixBuffer[SignalBlock::kMaxFrames] = {};

    // Panel (render thread).
    float inputBeam[64] = {};
    float noteBeams[6 * 8] = {};
    float secondBeams[6 * 4] = {};
    PolyphonySelector polyphonySelector{*this};
    LowestNoteSelector lowestNoteSelector{*this};
    Texture* iconTexture = nullptr;
    Texture* helpTexture = nullptr;
    Texture* bannerTexture = nullptr;
    int helpIndex = -1;
};
