#pragma once

#include "core/OndrelFrame.h"
#include "modules/audio/EffectEntryPoints.h"

#include <cstdint>

class ScriptedNHXEffect;

// One voice of a scripted harmonic effect: eight state-variable band-passes
// at the voice's harmonics 1 to 8 take each harmonic from the running
// residual (y = y - d h before the next section), follow each harmonic's
// level, hand the harmonics to the table's ProcessVoice and return
// d (h1 + ... + h8) as the tonal part and y as the residual. The voice gain d
// rises over the effect's attack time and, after Release, falls by 80 dB over
// its release time (the coefficient taken when the renderer is reset); the
// renderer is finished once d reaches 0.
//
// Renderers live in their effect's pool (made off the audio thread); Reset
// brings one back to its creation state. Audio thread only; nothing here
// allocates.
class ScriptedVoiceRenderer : public OndrelFrame::VoiceRenderer
{
public:
    static constexpr int kHarmonics = EffectEntryPoints::kHarmonics;

    struct Section
    {
        double s1, s2, g, k, a1, a2, a3;
    };
    struct Envelope
    {
        double attack, release, state;
    };

    ScriptedVoiceRenderer() = default;
    ~ScriptedVoiceRenderer() override;

    // The creation state, owned by effect: filters at their start values,
    // gain 0, release coefficient from the effect's release ms and rate now.
    void Reset(ScriptedNHXEffect* effect);

    void Start() override;
    double GetLevel() override { return 0.0; }
    // Band-pass tuning from the mean of the voice's seven newest pitches, and
    // the harmonic envelopes' coefficients (300 ms to 1 %).
    void Update(const FrameVoice& voice, const OndrelFrame* context) override;
    // One sample: chain is the residual coming in (the input sample itself is
    // not used); tonalOut and chainOut the two parts going out. True.
    bool ProcessSample(const FrameVoice& voice, int phase, double input, double chain, double& tonalOut,
                       double& chainOut) override;
    void Release() override;
    bool IsFinished() override { return finished; }
    int32_t GetReleaseTime() override { return releaseTime; }

    // Released: the release time is set (a release at sample 0 changes nothing).
    bool IsReleased() const { return releaseTime > 0; }

    FrameVoice voice{};
    ScriptedNHXEffect* effect = nullptr;
    int32_t sampleCounter = 0;
    int32_t releaseTime = 0; // the sample counter at release; 0 while held
    bool finished = false;
    Section sections[kHarmonics] = {};
    Envelope envelopes[kHarmonics] = {};
    double voiceGain = 0.0;
    double releaseCoefficient = 0.0;
};
