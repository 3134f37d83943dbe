#pragma once

#include "effects/ATKMonoUnit.h"
#include "effects/atk/MyLowpassFilter.h"
#include "effects/atk/OffsetVolumeFilter.h"
#include "effects/atk/UniversalVariableDelayLineFilter.h"
#include "effects/atk/WhiteNoiseGeneratorFilter.h"

#include <cstdint>

// One voice of a chorus: the signal through a modulated delay line whose
// delay wanders randomly, noise -> low-pass -> offset/volume -> the line's
// delay input. The delay of each sample is offset + volume x m samples, m the
// low-passed white noise x 80 clipped to -0.99 .. 0.99; the construction
// values are a 1 Hz wander around 20 +- 10 samples, and the chorus sets its
// own. The line holds sampleRate / 16 samples (62.5 ms).
//
// Every voice's noise starts at the same seed; Build skips
// floor(100 x sqrt(voiceIndex)) draws (0, 100, 141 for voices 0, 1, 2) so
// that the voices wander differently.
// Threads: as every ATKMonoUnit; the chorus writes cutoff, offset and volume
// on the audio thread between runs.
class ATKMonoChorus : public ATKMonoUnit
{
public:
    ATKMonoChorus(int32_t voiceIndex, int32_t sampleRate);
    ~ATKMonoChorus() override;

    // Rates on every filter (when they change), the line emptied, the voice's
    // noise skip.
    void Build(int32_t sampleRate) override;
    // Empties the line and its interpolation memory; allocates nothing.
    void Clear() override;
    // The arrays sized, then one real pass of kMaxFrames of silence (the line
    // grows its work arrays in its first pass) and the line emptied again;
    // the noise and the low-pass run on by that pass.
    void Prime() override;

    // How many noise draws voice v skips at Build.
    static int64_t NoiseSkip(int32_t voiceIndex);

    ATK::WhiteNoiseGeneratorFilter<float> noise;
    MyLowpassFilter<float> lowpass;
    ATK::OffsetVolumeFilter<float> modulationScale;
    ATK::UniversalVariableDelayLineFilter<float> delayLine;
    const int32_t voiceIndex;
};
