#pragma once

#include "effects/overdrive/OverdriveStage.h"
#include "framework/OndrelModule.h"
#include "framework/ParameterSpec.h"

#include <memory>
#include <string>

// The rack's "Clean Drive" (module kind 1): DRIVE sets a gain of 0 to 40 dB
// in front of a hard clip at plus and minus one that runs at twice the rate
// with first-order anti-derivative anti-aliasing (OverdriveStage); a make-up
// gain 0.05 / tanh(0.05 g) follows, so that small signals leave at about
// unity and a full clip at about 0.05 / tanh(0.05 g).
//
// The gain is smoothed once per block, g = 0.95 g + 0.05 target, from 0 when
// the module is made: the first block plays at 0.05 x the target and the
// level settles with a time constant of about 20 blocks.
//
// Mono, stereo, eight-channel and four-bus blocks are processed (1, 2, 8 and
// 8 channels); any other kind passes untouched. The stage is made by the
// first audio block and made again when the channel count changes (a new
// clipper history, new oversampler state): those blocks allocate, no other.
//
// Parameters (kTable): 0 DRIVE, default 0.1, a knob with its decibels as value
// text and the panel's cable socket (port type 3), read from the audio table
// at every block; 1, set to 0.38 and not used. No state text of its own: the
// host keeps the records.
//
// Threads: Prepare and ProcessAudioFrame on the audio thread (they own the
// stage and the smoothed gain); PaintBody and DrawParameter on the render
// thread touch only the parameter records.
class OverdriveModule : public OndrelModule
{
public:
    enum Parameter
    {
        kDrive = 0,
        kUnused = 1,
    };
    static const ParameterSpec kTable[2];
    static constexpr double kMaxDriveDb = 40.0;
    static constexpr double kSmoothing = 0.95;

    explicit OverdriveModule(ModuleAPI& api);
    ~OverdriveModule() override;

    void PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop) override;
    void DrawParameter(int i, Texture* texture, bool selected) override;
    void Prepare(bool flag, int32_t sampleRate, int32_t blockSize) override;
    OndrelFrame* ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame) override;

    // DRIVE's value text: round(40 v) followed by "dB".
    static std::string DriveText(double v);
    // The drive gain of a DRIVE value (1 .. 100) and the make-up after a
    // smoothed gain g.
    static double TargetGain(double v);
    static double MakeupGain(double smoothedGain);
    // Channels the stage is made for by a block of the kind (0: not processed).
    static int ChannelCountOf(int32_t kind);

    // Audio-pass state; only while no audio runs (tests).
    double GetSmoothedGain() const { return smoothedGain; }
    const OverdriveStage* GetStage() const { return stage.get(); }

private:
    std::unique_ptr<OverdriveStage> stage;
    double sampleRate = 0.0;
    double smoothedGain = 0.0;
};
