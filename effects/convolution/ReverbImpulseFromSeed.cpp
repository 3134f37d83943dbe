/*
 * Synthesises a stereo reverb response from the bits of one seed. ReverbImpulseFromSeed builds a
 * falling spline envelope, fills both channels with filtered noise under it, then reuses the
 * envelope buffer for EarlyReflectionEnvelope and adds a second layer of noise. One generator
 * serves all steps in turn, so adding, dropping or reordering a draw changes everything after it
 * for the same seed.
 */
#include "effects/convolution/ReverbImpulseFromSeed.h"

#include "effects/convolution/CubicSpline.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr double kPi = 3.14159265358979323846;

// Trapezoidal state-variable filter section: one step of the two-state
// update with the coefficients a1..a3, answering the band-pass and low-pass
// outputs.
struct SvfState
{
    double ic1 = 0.0, ic2 = 0.0;

    void Step(double input, double a1, double a2, double a3, double& bp, double& lp)
    {
        const double d = input - ic2;
        bp = a1 * ic1 + a2 * d;
        lp = ic2 + a2 * ic1 + a3 * d;
        // Both outputs need the old states, so the states are updated only after bp and lp are
        // known.
        ic1 = 2.0 * bp - ic1;
        ic2 = 2.0 * lp - ic2;
    }
};

// Low shelf of +12 dB at 5000 Hz, damping 1, at 44100 Hz.
constexpr double kShelfA1 = 0.7503137768004396;
constexpr double kShelfA2 = 0.1976307721320534;
constexpr double kShelfA3 = 0.052055451067506954;
constexpr double kShelfBandWeight = 0.9952623149688795;
constexpr double kShelfLowWeight = 2.9810717055349722;
} // namespace

void EarlyReflectionEnvelope(juce::Random& generator, int reflection, float offset, float spread,
                             juce::AudioBuffer<float>& envelope)
{
    const int n = envelope.getNumSamples();
    if (n <= 0 || envelope.getNumChannels() < 1)
        return;
    const float ratio = static_cast<float>(reflection) / 20.0f;
    // Reflection 50 gives 2.5 squared = 6.25, so count is 6 and the loop below makes 7 spikes;
    // reflection 0 still makes one.
    const int count = static_cast<int>(std::floor(ratio * ratio + 0.5f));
    std::vector<double> positions;
    std::vector<float> amplitudes;
    positions.reserve(static_cast<size_t>(count) + 1);
    amplitudes.reserve(static_cast<size_t>(count) + 1);
    for (int i = 0; i <= count; ++i)
    {
        // The tenth power crowds the spikes towards the offset: a draw of 0.5 becomes about 0.001.
        // With offset 0.005 and spread 0.25 the positions lie between 0.005 and 0.255 of the
        // length.
        const double position =
            std::pow(generator.nextDouble(), 10.0) * static_cast<double>(spread) + static_cast<double>(offset);
        positions.push_back(position);
        // The first spike takes no amplitude draw and avoids dividing by log(1) = 0. The divisor
        // then grows from 0.69 at i = 1 to 1.95 at i = 6, so later spikes tend to be weaker.
        if (i == 0)
            amplitudes.push_back(1.0f);
        else
            amplitudes.push_back(std::sqrt(static_cast<float>(generator.nextDouble())) /
                                 std::log(static_cast<float>(i + 1)));
    }
    // The positions are sorted, the amplitudes keep their order: the earliest
    // reflection is the loudest.
    std::sort(positions.begin(), positions.end());
    float* out = envelope.getWritePointer(0);
    for (size_t j = 0; j < positions.size(); ++j)
    {
        // Spikes rounded to the same sample overwrite each other, the later one in sorted order
        // staying; those outside the buffer are dropped.
        const auto index = static_cast<int64_t>(std::floor(positions[j] * n + 0.5));
        if (index >= 0 && index < n)
            out[index] = amplitudes[j];
    }
    double level = 0.0;
    for (int i = 0; i < n; ++i)
    {
        // A spike above the running level takes over at once, a smaller one is swallowed by the
        // decay. The level halves in about 99 samples.
        if (out[i] > level)
            level = out[i];
        else
            level = std::max(level * 0.993, static_cast<double>(out[i]));
        out[i] = static_cast<float>(level);
    }
}

void ReverbImpulseFromSeed(uint64_t seed, juce::AudioBuffer<float>& output)
{
    // A seed starting with the bytes 0x64, 0x1E, 0x32 has room size 100, damping 30 and reflection
    // 50, which makes 51200 samples, about 1.16 s at 44100 Hz.
    const int roomSize = static_cast<int>((seed >> 56) & 0xff);
    const int damping = static_cast<int>((seed >> 48) & 0xff);
    const int reflection = static_cast<int>((seed >> 40) & 0xff);

    juce::Random generator(static_cast<juce::int64>(seed));
    const int n = std::max(roomSize, 1) * 512;
    output.setSize(2, n);
    output.clear();
    juce::AudioBuffer<float> envelope(1, n);
    envelope.clear();

    // Decay envelope: knots with randomly spaced positions and falling values.
    const int knots = static_cast<int>(2.0f * std::sqrt(static_cast<float>(roomSize + 1)));
    // Room size 100 gives 20 knots at least 0.01 apart. Each placed knot blocks less than 0.4 /
    // knots of the range, together under 0.4 of the 0.9 available, so the search below finds a
    // free place.
    const double spacing = 1.0 / knots / 5.0;
    const int half = knots / 2;
    const float q = static_cast<float>(damping) / 30.0f;
    const float firstExponent = 0.1f + q;
    const float secondExponent = 0.5f + q;
    std::vector<double> positions, values;
    for (int j = 0; j < knots; ++j)
    {
        double x = 0.0;
        for (;;)
        {
            x = generator.nextDouble() * static_cast<double>(0.9f);
            const bool tooClose = std::any_of(positions.begin(), positions.end(),
                                              [&](double other) { return spacing > std::fabs(other - x); });
            if (!tooClose)
                break;
        }
        // The minimum distance keeps the positions distinct, as the spline needs strictly
        // increasing knots. All lie below 0.9, clear of the closing knot at 1.0.
        positions.push_back(x);
        const auto base = static_cast<float>(1.0 - static_cast<double>(j) / knots);
        // The curve steepens after the middle knot. With 20 knots and damping 30 the exponents are
        // 1.1 and 1.5: j = 10 gives 0.5^1.1 = 0.47, j = 11 gives 0.45^1.5 = 0.30.
        values.push_back(std::pow(base, j <= half ? firstExponent : secondExponent));
    }
    positions.push_back(1.0);
    values.push_back(0.0);
    // Values stay in the order they were made and pair with the sorted
    // positions: the envelope falls whatever order the positions came in.
    std::sort(positions.begin(), positions.end());
    CubicSpline spline;
    spline.SetPoints(positions, values, true);
    float* env = envelope.getWritePointer(0);
    // Samples before the first knot follow the spline's extrapolation, so the envelope can start
    // above 1.
    for (int i = 0; i < n; ++i)
        env[i] = static_cast<float>(spline.Evaluate(static_cast<double>(i) / n));

    // Diffuse tail: noise under the envelope, a low-pass falling from 6 kHz
    // and a low shelf. The filter states carry over from channel 0 to 1.
    SvfState lowPass, shelf;
    for (int channel = 0; channel < 2; ++channel)
    {
        float* out = output.getWritePointer(channel);
        for (int i = 0; i < n; ++i)
        {
            // m runs from 0 to 999 over the length, so the cutoff moves in up to 1000 steps: 6000
            // Hz at the start, about 3638 Hz halfway and 2208 Hz at the end.
            const int64_t m = static_cast<int64_t>(1000) * i / n;
            const double cutoff = 6000.0 * std::pow(0.999, static_cast<double>(m));
            const double g = std::tan(kPi * cutoff / 44100.0);
            const double x0 = env[i] * (2.0 * generator.nextDouble() - 1.0);
            const double a1 = 1.0 / (1.0 + g * (g + 1.0));
            const double a2 = g * a1;
            const double a3 = g * a2;
            double bp = 0.0, lp = 0.0;
            lowPass.Step(x0, a1, a2, a3, bp, lp);
            // Saved because the shelf step overwrites lp.
            const double y1 = lp;
            shelf.Step(y1, kShelfA1, kShelfA2, kShelfA3, bp, lp);
            // For a constant input bp settles at 0 and lp at the input, so the gain is 1 + 2.98 =
            // 3.98, the +12 dB of the shelf.
            const double y2 = y1 + kShelfBandWeight * bp + kShelfLowWeight * lp;
            out[i] = static_cast<float>(y2 / 50.0);
        }
    }

    // Early reflections: unfiltered noise bursts on top.
    envelope.clear();
    // env still points into this buffer, as clearing does not move it. The buffer must be zero
    // here, or the old decay curve would be taken for spikes.
    EarlyReflectionEnvelope(generator, reflection, 0.005f, 0.25f, envelope);
    for (int channel = 0; channel < 2; ++channel)
    {
        float* out = output.getWritePointer(channel);
        // Both channels share the spikes but draw their own noise. The bursts are added at full
        // level, while the tail was divided by 50.
        for (int i = 0; i < n; ++i)
            out[i] = static_cast<float>(out[i] + env[i] * (2.0 * generator.nextDouble() - 1.0));
    }
}
