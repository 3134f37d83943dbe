#pragma once

#include "core/OndrelFrame.h"
#include "core/StringTuning.h"
#include "engine/ProcessorHandOver.h"
#include "framework/LoadData.h"
#include "framework/OptionSelector.h"
#include "framework/PrismDisplay.h"
#include "trackers/base/ThreadedOndrelModule.h"
#include "trackers/hex/MonoTrackingModule.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class Texture;

// The tracker of a guitar with a hexaphonic pickup ("Tonvik 3 HEX"): one
// input channel per string of a standard-tuned six-string guitar (string 0
// the low E). The threaded base buffers the eight-channel input and hands
// 256-sample hops as four stereo buses to AnalyseBlock, which runs one
// MonoTrackingModule per string on the channel the string is set to, merges
// their voices into one note frame (flags 130, the string index in each
// voice's extra field) with level, gate, cross-talk and same-string tests,
// and keeps statistics for the panel. RouteAudio turns every input block
// into the module's audio output: the six strings on outputs 0..5, or one
// input channel as mono.
//
// Parameters: 0 NOISE FLOOR (dB = v x 20 - 88), 1 GATE, 2 INPUT GAIN (dB =
// v x 40 - 20), 3 TOLERANCE (support margin v^2 x 0.5), 4 CONFIDENCE (shown
// only), 9 DYNAMICS (harmonic gain, dB = v x 20 - 10), 19 a push-button face.
// The string channels live in the API's preferences; no state of its own is
// saved.
//
// Threads. AnalyseBlock runs on the tracking thread (inline on the audio
// thread until threading is on), RouteAudio on the audio thread, the panel on
// the render thread; values crossing threads are single atomic words, and the
// panel may mix two hops (display only). Prepare builds six new string
// trackers off the audio thread and posts them (ProcessorHandOver); the
// analysis takes them up at the start of its next hop, and the set it left is
// freed by the paint pass (CollectRetired), the next Prepare or the
// destructor, so a running hop never loses its trackers and never frees them.
class HexTrackerModule final : public ThreadedOndrelModule
{
public:
    static constexpr int kStrings = 6;
    static constexpr int kInputChannels = 8;
    static constexpr int kLowestNote = 40;
    static constexpr int kHighestNote = 104;
    static constexpr uint32_t kFrameFlags = 130;
    // The frame period the merge hands to the voice operations and uses for
    // the latency, whatever the rate.
    static constexpr float kMergePeriodMs = 5.8f;

    enum Parameter
    {
        kNoiseFloor = 0,
        kGate = 1,
        kInputGain = 2,
        kTolerance = 3,
        kConfidence = 4,
        kDynamics = 9,
        kPushButton = 19,
    };

    // data is not read: the knobs are parameter records the framework saves.
    HexTrackerModule(ModuleAPI& api, const LoadData& data = LoadData{});
    ~HexTrackerModule() override;

    void BuildPanel(const std::string& displayName) override;
    // Also frees what the analysis let go (CollectRetired).
    void PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop) override;
    // Builds the six string trackers for the rate and posts them to the analysis.
    void Prepare(bool flag, int32_t sampleRate, int32_t blockSize) override;
    // Frees the string trackers the analysis stopped using after a rate
    // change. Any thread but the analysing one (the paint pass calls it).
    void CollectRetired() { stringSets.CollectRetired(); }
    void DrawParameter(int i, Texture* texture, bool selected) override;
    OndrelFrame* AnalyseBlock(SignalBlock& block, OndrelFrame& work) override;
    void RouteAudio(SignalBlock& block) override;

    // "E2" for 40 (sharps, MIDI 60 = "C4") for notes 23..64; "-" otherwise.
    static std::string OpenNoteName(int note);
    // Whether a candidate of the string keeps its place against the other
    // strings: its string shows the largest salience at the candidate's pitch
    // (the first string on ties) and the second largest is at least 0.1 lower.
    static bool WinsCrossStringTest(const float saliences[kStrings], int string);
    // A stored string channel as the module uses it: 0..7.
    static int ClampChannel(int channel);

    // Selector values and flags.
    int GetStrictness() const { return strictness.load(std::memory_order_relaxed); }
    int GetJitter() const { return jitter.load(std::memory_order_relaxed); }
    bool GetBlockLow() const { return blockLow.load(std::memory_order_relaxed) != 0; }
    int GetAudioOutput() const { return audioOutput.load(std::memory_order_relaxed); }
    int GetStringChannel(int s) const { return stringChannels[static_cast<size_t>(s)].load(std::memory_order_relaxed); }
    bool IsConfiguring() const { return configure.load(std::memory_order_relaxed) != 0; }
    bool HasHexInput() const { return hexInput.load(std::memory_order_relaxed) != 0; }
    float GetStringActivity(int s) const { return activity[static_cast<size_t>(s)].load(std::memory_order_relaxed); }
    const StringTuning& Tuning() const { return tuning; }

    // Statistics.
    float GetLatencySum() const { return latencySum.load(std::memory_order_relaxed); }
    int GetNewNoteCount() const { return newNotes.load(std::memory_order_relaxed); }
    int GetEndedCount() const { return endedNotes.load(std::memory_order_relaxed); }
    int GetShortAgeSum() const { return shortAgeSum.load(std::memory_order_relaxed); }
    float GetExplainedRatio() const { return explainedRatio.load(std::memory_order_relaxed); }
    double GetHarmonicTotal() const { return harmonicTotal.load(std::memory_order_relaxed); }
    double GetEnergyTotal() const { return energyTotal.load(std::memory_order_relaxed); }
    // What the GATE knob does besides the gate: every statistic back to 0.
    void ResetStatistics();

    // The note display of the last hop.
    int GetDisplayCount() const { return displayCount.load(std::memory_order_relaxed); }
    float GetDisplayPitch(int i) const { return displayPitch[static_cast<size_t>(i)].load(std::memory_order_relaxed); }
    // The string trackers' level meters as of the last hop.
    float GetStringLevel(int s) const { return stringLevel[static_cast<size_t>(s)].load(std::memory_order_relaxed); }

    // The string trackers the analysis runs (null before the first hop after
    // Prepare): read them on the analysis thread or while no hop runs.
    MonoTrackingModule* StringTracker(int s) const;
    const OndrelFrame& OutputFrame() const { return outputFrame; }

    // Panel pieces, for the panel and its tests.
    Texture* NoInputButton() const { return noInputButton; }
    Texture* ConfigureButton() const { return configureButton; }
    Texture* IconTexture() const { return iconTexture; }
    Texture* LatencyTexture() const { return statTextures[0]; }
    Texture* ShortNoteTexture() const { return statTextures[1]; }
    Texture* RatioTexture() const { return statTextures[2]; }
    // "CH 1".."CH 8": the input channel of string s, stored in the module
    // and in the API's preferences; lit while the string sounds.
    OptionSelector& ChannelSelector(int s) { return *channelSelectors[static_cast<size_t>(s)]; }
    // The open note of string s, its only option; lit while the string sounds.
    OptionSelector& TuningSelector(int s) { return *tuningSelectors[static_cast<size_t>(s)]; }
    OptionSelector& OutputSelector() { return audioOutputSelector; }
    OptionSelector& StrictnessSelector() { return versionSelector; }
    OptionSelector& JitterRemovalSelector() { return jitterSelector; }
    OptionSelector& OctaveSelector() { return blockLowSelector; }

    // Panel rectangles (fractions of the module area).
    static constexpr float kButtonRect[4] = {0.01f, 0.17f, 0.4f, 0.08f};
    static constexpr float kOutputRect[4] = {0.01f, 0.26f, 0.4f, 0.07f};
    static constexpr float kDisplayRect[4] = {0.0f, 0.1f, 1.0f, 0.44f};
    static constexpr float kDynamicsRect[4] = {0.0f, 0.55f, 0.5f, 0.22f};
    static constexpr float kGateRect[4] = {0.5f, 0.77f, 0.5f, 0.22f};
    static constexpr float kInputGainRect[4] = {0.0f, 0.77f, 0.5f, 0.22f};
    // Row of string s's channel (x 0.5) and note (x 0.75) selectors.
    static float StringRowY(int s) { return static_cast<float>(5 - s) * 0.07f + 0.193f; }

private:
    using StringSet = std::array<std::unique_ptr<MonoTrackingModule>, kStrings>;

    struct Candidate
    {
        FrameVoice voice;
        bool accepted = false;
        float key = 0.0f; // -max(newest amplitude, 1): the loudest first
    };

    // A restarted output voice and the string tracker's voice it follows.
    struct Alias
    {
        int32_t source = 0;
        int32_t output = 0;
    };

    void TakePendingTrackers();
    void AddCandidate(const FrameVoice& voice, int string, bool accepted);
    void CollectCandidates();
    void ApplyGateTest(float gate);
    void ApplyCrossStringTest();
    void ApplySameStringTest();
    bool UpdateOutputFrame();
    void EndVoices(bool started);
    void PublishHop();
    FrameVoice* FindOutputVoice(int32_t sourceId);
    void SetAlias(int32_t source, int32_t output);
    void UpdateStatisticTexts();
    float HarmonicSum(MonoTrackingModule& tracker, float pitch) const;

    // Settings.
    std::atomic<int32_t> strictness{1};
    std::atomic<uint8_t> blockLow{1};
    const int32_t displayLowestNote = kLowestNote;
    StringTuning tuning;
    std::atomic<int32_t> audioOutput{0};
    std::array<std::atomic<float>, kStrings> activity{};
    std::atomic<float> explainedRatio{0.0f};
    std::array<std::atomic<int32_t>, kStrings> stringChannels{};
    std::atomic<uint8_t> configure{0};
    std::atomic<int32_t> jitter{0};

    OptionSelector audioOutputSelector{{"OUTPUT STRINGS", "OUTPUT CH1", "OUTPUT CH2"},
                                       [this] { return GetAudioOutput(); },
                                       [this](int i) { audioOutput.store(i); }};
    OptionSelector versionSelector{{"STRICT (X5)", "DEFAULT (X10)", "LOOSE"},
                                   [this] { return GetStrictness(); },
                                   [this](int i) { strictness.store(i); }};
    OptionSelector jitterSelector{
        {"No Jitter Removal", "Jitter Removal"}, [this] { return GetJitter(); }, [this](int i) { jitter.store(i); }};
    OptionSelector blockLowSelector{{"NARROW (X5)", "WIDE (X10)"},
                                    [this] { return GetBlockLow() ? 1 : 0; },
                                    [this](int i) { blockLow.store(i != 0 ? 1 : 0); }};
    std::array<std::unique_ptr<OptionSelector>, kStrings> tuningSelectors;
    std::array<std::unique_ptr<OptionSelector>, kStrings> channelSelectors;
    std::array<Texture*, 4> selectorTextures{};
    std::array<Texture*, 3> statTextures{};
    std::array<Texture*, kStrings> tuningTextures{};
    std::array<Texture*, kStrings> channelTextures{};
    Texture* noInputButton = nullptr;
    Texture* configureButton = nullptr;
    Texture* iconTexture = nullptr;
    float shownLatency = -1.0f;
    int32_t shownShortNotes = -1;
    int32_t shownRatio = -1;

    // Analysis.
    std::atomic<int32_t> sampleRate{0};
    OndrelFrame outputFrame;
    OndrelFrame scratchFrame;
    float storedInput[kInputChannels][SignalBlock::kMaxFrames] = {};
    // The analysis' set (Active), the one Prepare posted and the one it left.
    ProcessorHandOver<StringSet> stringSets;
    StringSet* trackers = nullptr; // stringSets.Active(), on the analysing thread
    std::array<OndrelFrame*, kStrings> stringFrames{};
    SignalBlock stringBlock{kHop};
    std::array<Candidate, 2 * kStrings> candidates{};
    int candidateCount = 0;
    std::array<int32_t, kMaxFrameVoices> keptIds{};
    int keptCount = 0;
    std::array<Alias, kMaxFrameVoices> aliases{};
    int aliasCount = 0;
    struct StringMemory
    {
        int32_t note = 0;
        float level = 0.0f;
    };
    std::array<StringMemory, kStrings> memory{};

    // Towards the panel.
    std::atomic<int32_t> displayCount{0};
    std::array<std::atomic<float>, kDisplayVoices> displayPitch{};
    std::array<std::atomic<float>, kDisplayVoices> displayAmplitude{};
    std::array<std::atomic<int32_t>, kDisplayVoices> displayAge{};
    std::array<std::atomic<float>, kStrings> stringLevel{};
    float noteBeams[6 * 8] = {};
    float secondBeams[6 * 4] = {};

    // Statistics (written by the analysis, reset by the panel).
    std::atomic<float> latencySum{0.0f};
    std::atomic<int32_t> newNotes{0};
    std::atomic<int32_t> endedNotes{0};
    std::atomic<int32_t> shortAgeSum{0};
    std::atomic<uint8_t> shortEnding{0};
    std::atomic<double> harmonicTotal{0.0};
    std::atomic<double> energyTotal{0.0};
    std::atomic<uint8_t> hexInput{0};
};
