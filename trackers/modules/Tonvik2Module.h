#pragma once

#include "core/OndrelFrame.h"
#include "core/SignalBlock.h"
#include "engine/ProcessorHandOver.h"
#include "framework/LoadData.h"
#include "framework/SlotMachineSelector.h"
#include "framework/PrismDisplay.h"
#include "trackers/base/ThreadedOndrelModule.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class DFTModule;
class HighwayTrackerModule;
class RecognitionProcessor;
class Texture;

// The guitar tracker of the rack ("Tonvik 3"): live mono guitar to one note
// frame per engine block. Each 256-sample hop runs the spectral front end and
// then a pitch recogniser chosen by the polyphony parameter (1):
//   - "MONOPHONIC": the monophonic recogniser, partial amplitudes squared;
//   - "POLYPHONIC NO BENDS": the polyphonic recogniser's frame as it is;
//   - "POLYPHONIC EXPRESSIVE": that frame refined by the highway post-stage.
// In both polyphonic modes a second, monophonic recogniser listens too and
// hints the front end at a single played note. Frames carry flags 2.
//
// Threads. The audio thread (ProcessAudioFrame) gains the block, measures its
// level and notices a change of the polyphony parameter; it never builds or
// frees a recogniser. The recognisers belong to the analysis (AnalyseBlock,
// on the tracking thread once threaded, inline on the audio thread before).
// A rate change builds new recognisers and a new spectral analysis in
// Prepare, off the audio thread; the hop takes them up at its start
// (ProcessorHandOver), and what it let go is freed by the paint pass
// (CollectRetired), the next Prepare or the destructor: a rate change
// allocates and frees nothing in the hop. A mode change is built by the hop
// itself, so the hop after it already runs on the new recognisers. Everything
// else crosses threads as atomic words:
// mode, rate, gate and noise floor towards the analysis; the trigger level,
// the displayed voices, the input level and channel count towards the panel
// (render thread), which may mix two hops (display only).
class Tonvik2Module final : public ThreadedOndrelModule
{
public:
    // Polyphony modes.
    static constexpr int kModeNone = 0; // before the first block or Prepare
    static constexpr int kModeMonophonic = 1;
    static constexpr int kModePolyphonic = 2; // no bends
    static constexpr int kModeExpressive = 3;

    // Parameter indices.
    static constexpr int kPolyphony = 1;
    static constexpr int kInputGain = 2;
    static constexpr int kLowestNote = 3;
    static constexpr int kGate = 6;
    static constexpr int kNoiseFloor = 8;

    static constexpr int kPostStageVoices = 6;
    static constexpr uint32_t kFrameFlags = 2;

    static constexpr const char* kChannelWarning = "TOO MANY INPUT CHANNELS. TRACKING QUALITY DEGRADED.";
    static constexpr const char* kLowestNoteWarning =
        "Sorry, this BETA version doesn't go any lower. Check back later!";

    class PolyphonySelector : public OndrelModule::SlotMachineSelector
    {
    public:
        explicit PolyphonySelector(Tonvik2Module& owner) : module(owner) {}
        int GetNumItems() override { return 3; }
        std::string GetItemName(int i) override;
        // Makes parameter 1 a plain record again, then sets it to i / 2.
        void DoAction(int i) override;
        int SelectedIndex() override;

    private:
        Tonvik2Module& module;
    };

    class LowestNoteSelector : public OndrelModule::SlotMachineSelector
    {
    public:
        explicit LowestNoteSelector(Tonvik2Module& owner) : module(owner) {}
        int GetNumItems() override;
        // "E2" for 40; names exist for notes 23 ("B0") to 55 ("G3"), "-" otherwise.
        std::string GetItemName(int i) override;
        void DoAction(int i) override;
        int SelectedIndex() override;

    private:
        Tonvik2Module& module;
    };

    // kind: the InstrumentKind (10 from the catalogue; 20 and 30 also run,
    // any other kind tracks nothing). forcedThreading: analyse on the
    // tracking thread from Prepare on. data: the saved state, if any.
    Tonvik2Module(ModuleAPI& api, int kind, bool forcedThreading, const LoadData& data);
    ~Tonvik2Module() override;

    void BuildPanel(const std::string& displayName) override;
    // Also frees what the analysis let go (CollectRetired).
    void PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop) override;
    // Frees the spectral analysis the hops stopped using after a rate change.
    // Any thread but the analysing one (the paint pass calls it).
    void CollectRetired();
    // "polyphony : 1|6" and "bends : no|yes".
    bool SaveState(ByteBuffer& writer, FileTree* files) override;
    // "polyphony" 1 picks MONOPHONIC; else "bends" no picks POLYPHONIC NO
    // BENDS; else the parameter stays. True when a state was given.
    bool LoadState(const LoadData& data) override;
    void Prepare(bool flag, int32_t sampleRate, int32_t blockSize) override;
    // Audio thread: input gain, level and channel count, mode, then the base.
    OndrelFrame* ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame) override;
    void DrawParameter(int i, Texture* texture, bool selected) override;
    PanelAppearance GetPanelStyle() override;
    OndrelFrame* AnalyseBlock(SignalBlock& block, OndrelFrame& work) override;

    // Follows parameter 1 into the mode (audio thread and Prepare). The
    // analysis builds the recognisers of a new mode at its next hop.
    void CreateRecognizers();

    // floor(value x 2 + 0.5): 0 mono, 1 no bends, 2 expressive.
    static int PolyphonyIndex(double value);
    static int ModeOfIndex(int index);
    static std::string LowestNoteName(int note);

    int GetMode() const { return mode.load(); }
    int GetKind() const { return instrumentKind; }
    int GetSampleRate() const { return sampleRate.load(); }
    int GetInputChannels() const { return inputChannels.load(); }
    float GetInputLevel() const { return inputLevel.load(); }
    float GetTriggerLevel() const { return triggerLevel.load(std::memory_order_relaxed); }
    int GetDisplayCount() const { return displayCount.load(std::memory_order_relaxed); }
    float GetDisplayPitch(int i) const { return displayPitch[i].load(std::memory_order_relaxed); }
    float GetDisplayLevel(int i) const { return displayLevel[i].load(std::memory_order_relaxed); }
    int GetDisplayAge(int i) const { return displayAge[i].load(std::memory_order_relaxed); }
    int GetHelpIndex() const { return helpIndex; }
    Texture* GetHelpTexture() const { return helpTexture; }
    Texture* GetChannelsTexture() const { return channelsTexture; }
    int GetLowestNote() const { return lowestNote; }

    // The analysis' own objects: read them on the analysis thread, or while
    // no hop runs (tests, tools).
    const RecognitionProcessor* MainRecognizer() const { return recogniser; }
    const RecognitionProcessor* SecondOpinion() const { return secondOpinion; }
    int RecognizerRate() const { return builtRate; }
    DFTModule& FrontEnd() { return *dft; }
    HighwayTrackerModule& PostStage() { return *highway; }
    // The main recogniser's frame of the last analysed hop, as the post-stage got it.
    const OndrelFrame& RecognizedFrame() const { return resultFrame; }
    // The second-opinion recogniser's frame of the last analysed hop (polyphonic modes).
    const OndrelFrame& SecondOpinionFrame() const { return secondOpinionFrame; }
    // Frames the recognisers made so far (one analysed hop each).
    int64_t RecognizerFrames() const { return recogniserFrames.load(std::memory_order_relaxed); }

    // Panel rectangles (fractions of the module area).
    static constexpr float kPolyphonyRect[4] = {0.06f, 0.6f, 0.5f, 0.08f};
    static constexpr float kLowestNoteRect[4] = {0.61f, 0.6f, 0.33f, 0.08f};
    static constexpr float kInputGainRect[4] = {0.0f, 0.77f, 0.5f, 0.22f};
    static constexpr float kGateRect[4] = {0.5f, 0.77f, 0.5f, 0.22f};
    static constexpr float kDisplayRect[4] = {0.0f, 0.1f, 1.0f, 0.44f};
    static constexpr float kBannerRect[4] = {0.0f, 0.1f, 1.0f, 0.12f};

private:
    friend class PolyphonySelector;
    friend class LowestNoteSelector;

    // The recognisers of one mode at one rate, handed to the analysis whole.
    struct Recognizers
    {
        std::shared_ptr<RecognitionProcessor> main;
        std::shared_ptr<RecognitionProcessor> second;
        int mode = kModeNone;
        int rate = 0;
    };

    // Makes the recognisers of the mode at the rate (any thread).
    std::shared_ptr<Recognizers> MakeRecognizers(int newMode, int rate) const;
    // Analysis thread: takes up recognisers Prepare or a mode change posted.
    void TakeUpRecognizers();
    void PublishDisplay(const OndrelFrame* result);
    void UpdateHelpText(int index);
    Sprite Cell(const Sprite& panel, const float* rect, float aspect);

    // Written on the audio thread (and in Prepare), read by the analysis.
    std::atomic<int32_t> mode{kModeNone};
    std::atomic<int32_t> sampleRate{44100};
    std::atomic<float> gate{0.0f};           // parameter 6 for the recognisers (x 0.5 there)
    std::atomic<float> noiseFloorDb{-70.0f}; // parameter 8 x 20 - 90

    const int lowestNoteMin = 40;
    const int lowestNoteMax = 40;
    int lowestNote = 40;
    const int instrumentKind;

    // The analysis' own state.
    OndrelFrame recogniserFrame;
    OndrelFrame resultFrame;
    OndrelFrame secondOpinionFrame;
    std::unique_ptr<DFTModule> dft;
    // Built by Prepare (the rate) or by the hop (a mode change); the hop
    // takes them up at its start and the set it lets go is freed by the next
    // Publish or CollectRetired, so a rate change frees nothing in the hop.
    ProcessorHandOver<Recognizers> recognizerSets;
    RecognitionProcessor* recogniser = nullptr;    // recognizerSets.Active()->main
    RecognitionProcessor* secondOpinion = nullptr; // and ->second
    int preparedMode = kModeNone;                  // what Prepare built last
    int preparedRate = 0;
    std::unique_ptr<HighwayTrackerModule> highway;
    int builtMode = kModeNone;
    int builtRate = 0;
    float appliedGate = -1.0f;
    SignalBlock emptyBlock{kHop}; // no data: only its frame count reaches the post-stage
    float hopSamples[kHop] = {};
    std::atomic<int64_t> recogniserFrames{0};

    // Towards the panel.
    std::atomic<int32_t> inputChannels{1};
    std::atomic<float> inputLevel{0.0f};
    std::atomic<float> triggerLevel{0.0f};
    std::atomic<int32_t> displayCount{0};
    std::atomic<float> displayPitch[8] = {};
    std::atomic<float> displayLevel[8] = {};
    std::atomic<int32_t> displayAge[8] = {};
    float mixBuffer[SignalBlock::kMaxFrames] = {};

    // Panel (render thread).
    float inputBeam[64] = {};
    float noteBeams[6 * 8] = {};
    float secondBeams[6 * 4] = {};
    PolyphonySelector polyphonySelector{*this};
    LowestNoteSelector lowestNoteSelector{*this};
    Texture* helpTexture = nullptr;
    Texture* channelsTexture = nullptr;
    int helpIndex = -1;
};
