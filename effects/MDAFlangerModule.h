#pragma once

#include "effects/ATKEffect.h"
#include "framework/ParameterSpec.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The rack's "Flanger", a through-zero flanger working on both channels in
// one loop. Each channel is written into a 2,048-sample ring together with
// feedbackGain times the previous delayed sample and read back (linear
// interpolation) at a delay sweeping along a parabola,
//   t = (1 - phase^2) sweepDepth + baseDelay, phase running -1 .. 1,
// and the output is dryGain x - wetGain (delayed), so that at small delays
// the two cancel. A mono block comes out stereo; no note frame comes out.
//
// Knobs, v the value: DEPTH sweeps 0 .. 500 v^2 samples (whatever the rate);
// RATE gives a sweep period of 10^(2 - 1.8 v) s and stops the sweep at phase
// 0 (delay = base + depth) below v = 1/60; DRY / WET gives wet gain v and dry
// gain 1 - v. The feedback gain is fixed at 1.9 x 0.267 - 0.95 and the base
// delay at 0. Construction: DEPTH 0.5, RATE 0.5, DRY / WET 0.47, also the
// records' defaults. A packed state (version 1, three values) or a knob
// writes record and setting; a prepare takes the settings from the records.
// After a block whose last delayed left sample is at most 1e-10 in size the
// feedback memory of both channels restarts at 0. There is no state text of
// its own and there are no units.
//
// Threads: as ATKEffect. Knobs and loads write the atomic settings; the audio
// pass derives the sweep from them at the start of every block. The rings,
// the phase and the last samples belong to the audio pass.
class MDAFlangerModule : public ATKEffect
{
public:
    enum Parameter
    {
        kDepth = 0,
        kRate = 1,
        kDryWet = 2,
    };
    static const ParameterSpec kTable[3];
    static constexpr int kRingSize = 2048;
    static constexpr float kFeedback = 0.267f;
    static constexpr float kDelay = 1.0f;

    // What the audio pass runs with.
    struct Sweep
    {
        float step = 0.0f;  // phase increment per sample (0: stopped at phase 0)
        float depth = 0.0f; // samples
        float base = 0.0f;  // samples
        float wetGain = 0.0f;
        float dryGain = 1.0f;
        float feedbackGain = 0.0f;
    };
    // The sweep at the rate for the knob values of DEPTH, RATE and DRY / WET.
    static Sweep SweepFor(int32_t sampleRate, double depthKnob, double rateKnob, double dryWetKnob);

    explicit MDAFlangerModule(ModuleAPI& api);
    ~MDAFlangerModule() override;

    void PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop) override;
    void DrawParameter(int i, Texture* texture, bool selected) override;
    void Prepare(bool flag, int32_t sampleRate, int32_t blockSize) override;
    OndrelFrame* ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame) override;

    int GetStateVersion() const override { return 1; }
    int GetParameterCount() const override { return 3; }
    void SetParameter(int index, double value) override;

    // DEPTH's value text ("1ms" .. "20ms") and RATE's ("0 Hz" .. "3 Hz").
    static std::string DepthText(double v);
    static std::string RateText(double v);

    // The knob values the sound follows.
    float GetSetting(int index) const;
    // Audio pass state; only while no audio runs (tests).
    float GetPhase() const { return phase; }
    float GetLastLeft() const { return lastLeft; }
    float GetLastRight() const { return lastRight; }

protected:
    std::shared_ptr<Units> MakeUnits(int32_t sampleRate) override;
    void ApplySettings(Units& set) override;

private:
    void TakeSettingsFromRecords();

    std::atomic<float> settings[3] = {0.5f, 0.5f, 0.47f};
    float phase = 0.0f;
    float lastLeft = 0.0f;
    float lastRight = 0.0f;
    int32_t writeIndex = 0;
    std::vector<float> bufferLeft;
    std::vector<float> bufferRight;
};
