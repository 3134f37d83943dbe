#pragma once

#include "core/OndrelFrame.h"

#include <cstdint>

class SplitterBank;

// One voice of the transient/tonal split: eleven band-passes at the voice's
// harmonics (bank A) take its tonal part from the input, eleven more (bank B)
// remove the same harmonics from the running residual that the renderers
// hand each other, and up to 99 sine partials take over a harmonic once its
// measured level has fallen below its profile target (and sound partials 12
// to 99 from the start). The voice gain rises over the bank's attack and,
// after Release, falls by 80 dB over the tone context's release time; the
// renderer is finished once it reaches 0.
//
// Renderers live in the bank's pool (made before the audio thread runs):
// Reset brings a pooled one back to its state at creation. Audio thread
// only; nothing here allocates.
class SplitterVoiceRenderer : public OndrelFrame::VoiceRenderer
{
public:
    static constexpr int kHarmonics = 11;
    static constexpr int kPartials = 99;
    static constexpr int kAmplitudes = 128;
    static constexpr int kSections = 24;

    // Filter section: a state-variable band-pass (states s1 and s2).
    struct Section
    {
        double s1, s2, g, k, a1, a2, a3;
    };

    SplitterVoiceRenderer();
    ~SplitterVoiceRenderer() override;

    // The state at creation, owned by bank.
    void Reset(SplitterBank* bank);

    void Start() override;
    double GetLevel() override { return 0.0; }
    // Filters and partial targets from the voice's pitch and levels and the
    // context's tone settings; nothing happens without a context.
    void Update(const FrameVoice& voice, const OndrelFrame* context) override;
    // One sample: input x, residual chain in; tonal part and residual out.
    bool ProcessSample(const FrameVoice& voice, int phase, double input, double chain, double& tonalOut,
                       double& chainOut) override;
    void Release() override;
    bool IsFinished() override { return finished; }
    int32_t GetReleaseTime() override { return releaseTime; }

    FrameVoice voice{};
    SplitterBank* bank = nullptr;
    int32_t sampleCounter = 0;
    int32_t releaseTime = 0; // the sample counter at release; 0 while held
    bool finished = false;
    Section sections[kSections] = {};
    double voiceGain = 0.0;
    double releaseCoefficient = 0.0;
    float amplitude[kAmplitudes] = {};
    float amplitudeStep[kAmplitudes] = {};
    float phase[kPartials + 1] = {}; // cycles
    uint8_t resynthesised[kPartials + 1] = {};
    double harmonicGain[kHarmonics + 1] = {};
    double lastTonal[kHarmonics + 1] = {};
    int32_t frameCounter = 5;
    int32_t filteredPlusOne = kHarmonics + 1;

private:
    double Frequency(const FrameVoice& v) const;
};
