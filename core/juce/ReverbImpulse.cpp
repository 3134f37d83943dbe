/*
 * Builds the impulse response channel by channel: noise is shaped by a piecewise envelope, then
 * low-passed in mode 1, and a final loop scales each channel. One random generator runs on through
 * the channels, so they get different noise while the same seed repeats the whole result. Scaling
 * comes last because the filter changes the peak.
 */
#include "core/juce/ReverbImpulse.h"

#include "core/DspHelpers.h"

#include <cmath>

void GenerateReverbImpulse(int mode, int64_t seed, int channels, int sampleRate, double preDelay, double rise,
                           double decay, double tail, double depth, juce::AudioBuffer<float>& buffer)
{
    auto samples = [sampleRate](double seconds) { return (int)std::floor(seconds * sampleRate + 0.5); };
    const int P = samples(preDelay);
    const int R = samples(rise);
    const int A = samples(decay);
    const int L = samples(preDelay + decay + tail);
    // Chosen so that k to the power A equals 0.001 to the power depth: depth 1 ends the decay at
    // 0.001, depth 2 at 0.000001.
    const double k = std::pow(0.001, 1.0 / (A / depth));

    if (buffer.getNumChannels() < channels || buffer.getNumSamples() < L)
        buffer.setSize(channels, L);
    buffer.clear();

    juce::Random random(seed);
    for (int ch = 0; ch < channels; ++ch)
    {
        float* out = buffer.getWritePointer(ch);
        // Lives outside the sample loop because the hold after the decay reuses the last value.
        double env = 0.0;
        for (int j = 0; j < L; ++j)
        {
            const double u = random.nextDouble();
            if (j < P)
                env = 0.0;
            else if (j < P + 0.75 * R)
            {
                const double x = (double)(j - P) / R;
                env = 0.25 * x * x;
            }
            else if (j < P + R)
            {
                // 0.140625 is 0.25 * 0.75 * 0.75, the level the first piece reaches, so the two
                // pieces meet.
                const double x = (j - P - 0.75 * R) / R;
                env = 0.140625 - x * x;
            }
            else if (j < P + R + A)
                env = std::pow(k, j - P - R);
            else if (mode == 1)
                env = std::pow(k, A + (j - P - R - A) / 100);
            // otherwise the envelope holds
            out[j] = (float)((2.0 * u - 1.0) * env);
        }

        if (mode == 1)
        {
            LadderFilter filter;
            filter.sampleRate = sampleRate;
            for (int j = 0; j < L; ++j)
                out[j] = (float)LadderFilter::Process(filter, out[j], 5000.0, 0.375);
        }
    }

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        const auto range = buffer.findMinMax(ch, 0, buffer.getNumSamples());
        const float peak = std::max(-range.getStart(), range.getEnd());
        // A silent channel is left alone, which also keeps the division from a zero peak.
        if (peak > 1e-5f)
        {
            const float gain = 1.0f / peak;
            if (std::fabs(gain - 1.0f) > std::numeric_limits<float>::epsilon())
                buffer.applyGain(ch, 0, buffer.getNumSamples(), gain);
        }
    }
}
