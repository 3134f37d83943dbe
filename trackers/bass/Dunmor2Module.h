#pragma once

#include "core/OndrelFrame.h"
#include "trackers/base/ThreadedOndrelModule.h"
#include "trackers/bass/TrioTrackingModule.h"

#include <array>
#include <atomic>
#include <cstdint>

// The bass tracker module of the rack ("Dunmor 3"): turns a played bass into
// note frames (MIDI 28..92, flags 256). Every engine block it applies the
// INPUT GAIN knob (-20..+20 dB) and measures the input level; the threaded
// base queues the block, and every 256-sample hop goes to the embedded
// TrioTrackingModule, whose frame it returns. The GATE knob sets how strong a
// new note must be. The panel shows both knobs with an input meter, the prism
// note display of up to six notes and a latency warning.
//
// Parameters: 2 INPUT GAIN (dB = v x 40 - 20), 6 GATE, 8 NOISE FLOOR (shown
// only), 0 and 9 drawn but unused, 1 set to 1. No state of its own is saved.
//
// Threads: ProcessAudioFrame on the audio thread; AnalyseBlock on the tracking
// thread (or inline on the audio thread until threading is on); the paint
// operations on the render thread, reading the meter and display copies as
// relaxed atomics (a paint may mix two hops). Prepare hands the rate to the
// tracker, which takes it up between hops.
class Dunmor2Module final : public ThreadedOndrelModule
{
public:
    static constexpr int kLowestNote = 28;
    static constexpr int kHighestNote = 92;
    static constexpr int kShownVoices = 6;
    enum Parameter
    {
        kUnused = 0,
        kAlwaysOne = 1,
        kInputGain = 2,
        kGate = 6,
        kNoiseFloor = 8,
        kSwitch = 9,
    };

    Dunmor2Module(ModuleAPI& api, bool forcedThreading);
    ~Dunmor2Module() override;

    void Prepare(bool flag, int32_t sampleRate, int32_t blockSize) override;
    OndrelFrame* ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame) override;
    OndrelFrame* AnalyseBlock(SignalBlock& block, OndrelFrame& work) override;

    void BuildPanel(const std::string& displayName) override;
    void PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop) override;
    void DrawParameter(int i, Texture* texture, bool selected) override;

    // Channel count of the last input block, and the RMS of its mono mix after
    // INPUT GAIN.
    int GetInputChannels() const { return inputChannels.load(std::memory_order_relaxed); }
    float GetInputRms() const { return inputRms.load(std::memory_order_relaxed); }
    // Input level on the meter: 0 at -60 dB, 1 at 0 dB.
    float GetMeterValue() const;
    int GetShownVoices() const { return shownVoices.load(std::memory_order_relaxed); }
    float GetShownPitch(int i) const { return shownPitch[static_cast<size_t>(i)].load(std::memory_order_relaxed); }
    int GetShownHelp() const { return shownHelp; }
    double GetPreparedRate() const { return preparedRate; }
    const TrioTrackingModule& Tracker() const { return tracker; }
    // The value text of the knobs that show one ("%ddB"); empty for the others.
    static std::string ValueText(int i, float value);

private:
    void UpdateHelpText(int subject);

    double preparedRate = 0.0;
    const int32_t lowestNote = kLowestNote;
    TrioTrackingModule tracker;
    OndrelFrame hopFrame;
    Texture* labelTexture = nullptr;
    Texture* helpTexture = nullptr;
    Texture* channelTexture = nullptr;
    int32_t shownHelp = -1;
    std::atomic<int32_t> inputChannels{0};
    std::atomic<float> inputRms{0.0f};
    std::atomic<int32_t> shownVoices{0};
    std::array<std::atomic<float>, 8> shownPitch{};
    std::array<std::atomic<float>, 8> shownAmplitude{};
    std::array<std::atomic<int32_t>, 8> shownAge{};
    float displayStateA[48] = {};
    float displayStateB[24] = {};
    float monoMix[SignalBlock::kMaxFrames] = {};
};
