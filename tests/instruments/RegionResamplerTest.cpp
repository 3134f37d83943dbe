#include "instruments/samplers/RegionResampler.h"
#include "instruments/samplers/RegionSamples.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <malloc.h>
#include <vector>

namespace
{
constexpr double kPi = 3.141592653589793;

// A mono region of `frames` frames of a 440 Hz sine (amplitude 0.5) with the
// 300 zero frames a loaded region has; the caller frees it.
SfzRegion SineRegion(int frames, float rate, int key = 60)
{
    SfzRegion r;
    r.left = new float[static_cast<size_t>(frames + kRegionTailFrames)]();
    for (int i = 0; i < frames; ++i)
        r.left[i] = static_cast<float>(0.5 * std::sin(2.0 * kPi * 440.0 * i / rate));
    r.end = frames;
    r.sampleRate = rate;
    r.keyCentre = key;
    return r;
}

// The sine a converted frame holds: the interpolator's two-frame delay is
// removed in whole output frames, so frame i shows source frame
// (i + latency) x step - 2.
double ConvertedSine(int i, double step, int latency, double hz = 440.0, double rate = 44100.0)
{
    return 0.5 * std::sin(2.0 * kPi * hz * ((i + latency) * step - 2.0) / rate);
}

void Free(SfzRegion& r)
{
    delete[] r.left;
    delete[] r.right;
    r.left = r.right = nullptr;
}

// JUCE's Lagrange interpolator over the region's frames (zeros after them),
// with its delay of `latency` outputs removed.
std::vector<float> JuceLagrange(const SfzRegion& r, double step, int latency, int frames)
{
    std::vector<float> out(static_cast<size_t>(frames + latency + 1));
    juce::LagrangeInterpolator interpolator;
    interpolator.process(step, r.left, out.data(), static_cast<int>(out.size()), r.end + kRegionTailFrames, 0);
    return std::vector<float>(out.begin() + latency, out.begin() + latency + frames);
}

TEST(RegionResampler, To48kHzHasNoLowPass)
{
    SfzRegion source = SineRegion(20000, 44100.0f);
    source.offset = 441;
    source.loopStart = 4410;
    source.loopEnd = 8820;
    const float step = RegionStep(60, 44100.0f, 60, 48000.0f);
    EXPECT_EQ(step, 0.91875f);
    SfzRegion converted = ResampleRegion(source, 60, 48000.0f);
    EXPECT_EQ(converted.sampleRate, 48000.0f);
    EXPECT_EQ(converted.keyCentre, 60);
    EXPECT_EQ(converted.end, static_cast<int>(std::floor(20000 / 0.91875 + 0.5)));
    EXPECT_EQ(converted.offset, 480);
    EXPECT_EQ(converted.loopStart, 4800);
    EXPECT_EQ(converted.loopEnd, 9600);
    EXPECT_EQ(converted.right, nullptr);
    const std::vector<float> expected = JuceLagrange(source, step, 2, converted.end);
    for (int i = 0; i < converted.end; ++i)
        ASSERT_EQ(converted.left[i], expected[static_cast<size_t>(i)]) << i;
    // And it is the same sine at the new rate.
    for (int i = 10; i < converted.end - 10; i += 13)
        ASSERT_NEAR(converted.left[i], ConvertedSine(i, step, 2), 2.0e-4) << i;
    Free(converted);
    Free(source);
}

TEST(RegionResampler, To96kHzIsLowPassedAtHalfTheStep)
{
    SfzRegion source = SineRegion(20000, 44100.0f);
    // A stereo source: the right channel is noise near the old Nyquist rate.
    source.right = new float[20000 + kRegionTailFrames]();
    juce::Random random(3);
    for (int i = 0; i < 20000; ++i)
        source.right[i] = random.nextFloat() - 0.5f;
    const float step = RegionStep(60, 44100.0f, 60, 96000.0f);
    EXPECT_EQ(step, 0.459375f);
    SfzRegion converted = ResampleRegion(source, 60, 96000.0f);
    const int latency = static_cast<int>(std::floor(2.0 / step + 0.5));
    EXPECT_EQ(latency, 4);
    for (int channel = 0; channel < 2; ++channel)
    {
        SCOPED_TRACE(channel);
        SfzRegion one = source;
        one.left = channel == 0 ? source.left : source.right;
        std::vector<float> expected = JuceLagrange(one, step, latency, converted.end);
        // JUCE's biquad with the same Butterworth design at 0.2296875 x 96 kHz.
        juce::IIRFilter lowPass;
        lowPass.setCoefficients(juce::IIRCoefficients::makeLowPass(96000.0, 0.2296875 * 96000.0, std::sqrt(0.5)));
        lowPass.processSamples(expected.data(), static_cast<int>(expected.size()));
        const float* got = channel == 0 ? converted.left : converted.right;
        ASSERT_NE(got, nullptr);
        for (int i = 0; i < converted.end; ++i)
            ASSERT_NEAR(got[i], expected[static_cast<size_t>(i)], 1.0e-4) << i;
    }
    Free(converted);
    Free(source);
}

// Converted arrays keep the loaded form: data up to max(end, loopEnd) and a
// zero tail, so a loop past the end plays real frames.
TEST(RegionResampler, LoopPastTheEndIsConvertedWithItsTail)
{
    SfzRegion source = SineRegion(6000, 44100.0f);
    source.end = 3000;
    source.loopStart = 1000;
    source.loopEnd = 6000;
    SfzRegion converted = ResampleRegion(source, 60, 48000.0f);
    const int loopEnd = converted.loopEnd;
    EXPECT_EQ(loopEnd, static_cast<int>(std::floor(6000 / 0.91875 + 0.5)));
    ASSERT_GT(loopEnd, converted.end);
    ASSERT_GE(malloc_usable_size(converted.left), (loopEnd + kRegionTailFrames) * sizeof(float));
    for (int i = converted.end; i < loopEnd - 10; i += 7)
        ASSERT_NEAR(converted.left[i], ConvertedSine(i, 0.91875f, 2), 2.0e-4) << i;
    for (int i = loopEnd; i < loopEnd + kRegionTailFrames; ++i)
        ASSERT_EQ(converted.left[i], 0.0f) << i;
    Free(converted);
    Free(source);
}

TEST(RegionResampler, KeyShiftsLowRatesAndMissingData)
{
    SfzRegion source = SineRegion(4000, 48000.0f, 60);
    // An octave up at the same rate: twice the step, half the frames.
    const SfzRegion up = ResampleRegion(source, 72, 48000.0f);
    EXPECT_FLOAT_EQ(RegionStep(60, 48000.0f, 72, 48000.0f), 2.0f);
    EXPECT_EQ(up.end, 2000);
    EXPECT_EQ(up.keyCentre, 72);
    for (int i = 10; i < 1990; i += 9)
        ASSERT_NEAR(up.left[i], ConvertedSine(i, 2.0, 1, 440.0, 48000.0), 2.0e-3) << i;
    delete[] up.left;

    const SfzRegion same = ResampleRegion(source, 40, 9999.0f);
    EXPECT_EQ(same.left, source.left);
    EXPECT_EQ(same.keyCentre, 60);

    SfzRegion empty;
    empty.end = 100;
    const SfzRegion none = ResampleRegion(empty, 60, 48000.0f);
    EXPECT_EQ(none.left, nullptr);
    EXPECT_EQ(none.right, nullptr);

    // Absurd key centres or rates make no data rather than huge arrays.
    SfzRegion wild = source;
    wild.keyCentre = 2147483647;
    EXPECT_EQ(ResampleRegion(wild, 0, 48000.0f).left, nullptr);
    wild = source;
    wild.sampleRate = 1.0f;
    EXPECT_EQ(ResampleRegion(wild, 60, 48000.0f).left, nullptr);
    Free(source);
}

TEST(RegionResampler, ConvertRegionsKeepsOrderAndSkipsMatchingRates)
{
    SfzRegion a = SineRegion(5000, 44100.0f, 50);
    SfzRegion b = SineRegion(5000, 48000.2f, 62);
    SfzRegion c;
    c.end = 7;
    std::vector<SfzRegion> regions{a, b, c};
    ConvertRegionsToSampleRate(regions, 48000.0f);
    ASSERT_EQ(regions.size(), 3u);
    EXPECT_EQ(regions[0].sampleRate, 48000.0f);
    EXPECT_EQ(regions[0].keyCentre, 50);
    EXPECT_NE(regions[0].left, a.left);
    EXPECT_EQ(regions[0].end, static_cast<int>(std::floor(5000 / 0.91875 + 0.5)));
    EXPECT_EQ(regions[1].left, b.left);
    EXPECT_EQ(regions[1].sampleRate, 48000.2f);
    EXPECT_EQ(regions[2].left, nullptr);
    EXPECT_EQ(regions[2].end, 7);
    for (SfzRegion& r : regions)
        Free(r);
}
} // namespace
