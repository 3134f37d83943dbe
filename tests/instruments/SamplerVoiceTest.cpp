/*
 * Renders constant sample data through RenderRegion and compares each output frame and the
 * returned position with figures the tests work out themselves. Each test pairs a ConstantRegion
 * with a voice from Voice() and a zeroed stereo block. RenderRegion hands back the advanced
 * position instead of storing it, so a test that plays several blocks must write it to v.position
 * before the next call. The last tests cover Update, which moves a frame voice's values and the
 * parameters into the voice, and check that neither call allocates.
 */
#include "core/OndrelFrame.h"
#include "core/SignalBlock.h"
#include "instruments/samplers/RegionSamples.h"
#include "instruments/samplers/SamplerVoice.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// A region holding `value` in every frame (right channel value / 2).
struct ConstantRegion
{
    // The region keeps raw pointers into these vectors, so they must outlive it and must not be
    // resized. A copy of the region, such as the one put into v.regions, still reads from here.
    std::vector<float> left, right;
    SfzRegion region;

    // The vectors are kRegionTailFrames longer than the sound. Those extra frames stay 0 and lie
    // past region.end.
    ConstantRegion(float value, int frames, float rate, bool stereo = false)
        : left(static_cast<size_t>(frames + kRegionTailFrames), 0.0f)
    {
        std::fill(left.begin(), left.begin() + frames, value);
        region.left = left.data();
        if (stereo)
        {
            right.assign(left.size(), 0.0f);
            std::fill(right.begin(), right.begin() + frames, value / 2);
            region.right = right.data();
        }
        region.end = frames;
        region.sampleRate = rate;
        // With key centre 60, pitch 60 at equal rates moves exactly one frame per output sample.
        region.keyCentre = 60;
    }
};

// Level 127 gives a factor of 1, and equal previous and current values keep volume and tone from
// ramping, so a test sees only what it changes itself.
SamplerVoice Voice(float pitch, double tone = 1.0)
{
    SamplerVoice v;
    v.pitch = pitch;
    v.level = 127.0;
    v.volume = v.prevVolume = 1.0;
    v.tone = v.prevTone = tone;
    return v;
}

SignalBlock StereoBlock(int frames = 128)
{
    SignalBlock block(frames);
    block.MakeCleared(SignalBlock::kStereo);
    return block;
}

TEST(SamplerVoice, PositionAdvancesWithPitchAndRates)
{
    ConstantRegion data(0.5f, 100000, 48000.0f);
    struct Case
    {
        float pitch;
        double detune;
        float regionRate, outputRate;
        float perBlock;
    };
    // The advance per block is 128 * 2^((pitch + detune - 60) / 12) * regionRate / outputRate.
    // Pitch 71 with detune 1 therefore equals pitch 72 and gives 256, and 44100 / 88200 halves 128
    // to 64.
    const Case cases[] = {
        {60.0f, 0.0, 48000.0f, 48000.0f, 128.0f}, {72.0f, 0.0, 48000.0f, 48000.0f, 256.0f},
        {48.0f, 0.0, 48000.0f, 48000.0f, 64.0f},  {71.0f, 1.0, 48000.0f, 48000.0f, 256.0f},
        {60.0f, 0.0, 44100.0f, 88200.0f, 64.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pitch);
        data.region.sampleRate = c.regionRate;
        SamplerVoice v = Voice(c.pitch);
        v.detune = c.detune;
        for (int block = 0; block < 5; ++block)
        {
            SignalBlock out = StereoBlock();
            v.position = RenderRegion(data.region, out, v, c.outputRate, 1.0f);
            EXPECT_FLOAT_EQ(v.position, c.perBlock * static_cast<float>(block + 1));
        }
    }
}

TEST(SamplerVoice, ToneFilterForms)
{
    ConstantRegion data(0.5f, 10000, 48000.0f, true);
    // Tone 0: a one-pole low-pass with c = 2^(-70/12).
    {
        SamplerVoice v = Voice(60.0f, 0.0);
        SignalBlock out = StereoBlock();
        RenderRegion(data.region, out, v, 48000.0f, 1.0f);
        const double c = std::pow(2.0, -70.0 / 12.0);
        EXPECT_NEAR(c, 0.0175, 1.0e-4);
        // Here q is about 0.896, so the first left sample is 0.5 * 0.104, about 0.052, and z then
        // climbs towards the input's 0.5.
        const double q = std::exp(-2.0 * 3.141592653589793 * c);
        double z = 0.0;
        for (int k = 0; k < 128; ++k)
        {
            z = 0.5 * (1.0 - q) + z * q;
            ASSERT_NEAR(out.Stereo()->left[k], z, 1.0e-6) << k;
        }
        EXPECT_NEAR(out.Stereo()->right[0], 0.25 * (1.0 - q), 1.0e-7);
        // The filter's memory stays in the voice after the block, so the next block carries on
        // from it without a jump.
        EXPECT_NEAR(v.filterLeft, z, 1.0e-6);
    }
    // Tone 1: c = 1 and the second form.
    {
        SamplerVoice v = Voice(60.0f, 1.0);
        SignalBlock out = StereoBlock();
        RenderRegion(data.region, out, v, 48000.0f, 2.0f);
        const double q = std::exp(-2.0 * 3.141592653589793);
        double z = 0.0;
        for (int k = 0; k < 128; ++k)
        {
            z = 0.5 * (1.0 - q) - z * q;
            // The second form subtracts z * q and adds half the dry input; the 2.0 is the gain
            // passed as the last argument. With q about 0.0019 the first sample is (0.25 + 0.4991)
            // * 2, about 1.498.
            ASSERT_NEAR(out.Stereo()->left[k], (0.5 * 0.5 + z) * 2.0, 1.0e-6) << k;
        }
    }
}

TEST(SamplerVoice, ReleaseAndVolumeRamps)
{
    ConstantRegion data(0.5f, 10000, 48000.0f);
    SamplerVoice held = Voice(60.0f);
    SamplerVoice released = Voice(60.0f);
    released.released = 1;
    SignalBlock a = StereoBlock(), b = StereoBlock();
    RenderRegion(data.region, a, held, 48000.0f, 1.0f);
    RenderRegion(data.region, b, released, 48000.0f, 1.0f);
    // Dividing by the held voice's output cancels the tone filter and leaves the release alone.
    // The ratio is 1 at k = 0 and about 0.95 at k = 127.
    for (int k = 0; k < 128; ++k)
        ASSERT_NEAR(b.Stereo()->left[k] / a.Stereo()->left[k], std::pow(0.9996, k), 2.0e-6) << k;

    // Volume ramps from last block's value in equal steps.
    SamplerVoice ramp = Voice(60.0f);
    // From 0 to 1 over 128 samples the factor is k / 128: silent at 0, one half at 64 and 127 /
    // 128 at the end.
    ramp.prevVolume = 0.0;
    ramp.volume = 1.0;
    SignalBlock c = StereoBlock();
    RenderRegion(data.region, c, ramp, 48000.0f, 1.0f);
    for (int k = 0; k < 128; ++k)
        ASSERT_NEAR(c.Stereo()->left[k], a.Stereo()->left[k] * k / 128.0, 1.0e-6) << k;
}

TEST(SamplerVoice, FinishedEmptyAndLoopingRegions)
{
    ConstantRegion data(0.5f, 1000, 48000.0f);
    SamplerVoice v = Voice(60.0f);
    v.position = 999.0f; // end <= pos + 1: finished
    SignalBlock out = StereoBlock();
    // A finished region writes nothing, but its position still advances: 999 + 128 = 1127.
    EXPECT_EQ(RenderRegion(data.region, out, v, 48000.0f, 1.0f), 1127.0f);
    EXPECT_EQ(out.Stereo()->left[0], 0.0f);

    SfzRegion empty;
    v.position = 0.0f;
    EXPECT_EQ(RenderRegion(empty, out, v, 48000.0f, 1.0f), 128.0f);

    // A loop 100..200 keeps the position inside it.
    data.region.loopStart = 100;
    data.region.loopEnd = 200;
    v.position = 0.0f;
    // Twenty blocks travel 2560 frames, well past the region's end at 1000, so only wrapping can
    // keep the position at or below 200.
    for (int block = 0; block < 20; ++block)
    {
        v.position = RenderRegion(data.region, out, v, 48000.0f, 1.0f);
        EXPECT_LE(v.position, 200.0f);
    }
    EXPECT_NE(out.Stereo()->left[127], 0.0f);
    data.region.loopEnd = 100; // empty loop
    EXPECT_EQ(RenderRegion(data.region, out, v, 48000.0f, 1.0f), v.position + 128.0f);

    // Absurd pitches never read outside the data.
    for (float pitch : {1.0e9f, -1.0e9f, NAN})
    {
        // There is no result to compare: 2^(1e9 / 12) overflows to infinity and NAN stays NAN, and
        // the call just has to return without reading past the vectors.
        SamplerVoice wild = Voice(pitch);
        wild.position = 0.0f;
        SignalBlock w = StereoBlock();
        data.region.loopEnd = 0;
        RenderRegion(data.region, w, wild, 48000.0f, 1.0f);
    }
}

TEST(SamplerVoice, UpdateReadsTheVoicesParameters)
{
    Modulator parameters[24];
    parameters[3].SetValue(0.8);
    parameters[4].SetValue(0.3);
    // Detune is not copied straight: 0.75 arrives as 0.5, as 2 * 0.75 - 1 does, while volume and
    // tone keep their parameter's value.
    parameters[5].SetValue(0.75);
    FrameVoice frameVoice;
    frameVoice.Start(1001, 64, 64.25f, 100.0f, 0.5f, 0, 0);
    SamplerVoice v;
    v.level = 100.0;
    v.volume = 0.1;
    v.tone = 0.2;
    v.detune = 0.3;
    EXPECT_TRUE(v.Update(frameVoice, parameters, 48000.0f, 0.0f));
    EXPECT_EQ(v.pitch, 64.25f);
    EXPECT_NEAR(v.volume, 0.8, 1.0e-6);
    EXPECT_NEAR(v.tone, 0.3, 1.0e-6);
    EXPECT_NEAR(v.detune, 0.5, 1.0e-6);
    // The old values must be saved before the new ones are read, since RenderRegion ramps the
    // volume from prevVolume to volume.
    EXPECT_EQ(v.prevVolume, 0.1);
    EXPECT_EQ(v.prevTone, 0.2);
    EXPECT_EQ(v.prevDetune, 0.3);
    EXPECT_EQ(v.level, 100.0);

    v.released = 1;
    EXPECT_TRUE(v.Update(frameVoice, parameters, 48000.0f, 0.0f));
    EXPECT_DOUBLE_EQ(v.level, 99.96);
    // One released step takes this to about 0.9996e-6, and the false result says the voice has
    // died away.
    v.level = 1.0000001e-6;
    EXPECT_FALSE(v.Update(frameVoice, parameters, 48000.0f, 0.0f));
}

TEST(SamplerVoice, RenderingAndUpdatingAllocateNothing)
{
    ConstantRegion data(0.5f, 100000, 44100.0f, true);
    Modulator parameters[24];
    FrameVoice frameVoice;
    frameVoice.Start(1001, 64, 64.0f, 100.0f, 0.5f, 0, 0);
    SamplerVoice v = Voice(64.0f);
    // The region list and the block may allocate, so both are made before counting starts.
    v.regions.push_back(data.region);
    SignalBlock out = StereoBlock();
    tonvik::test::ScopedAllocationCount count;
    for (int block = 0; block < 100; ++block)
    {
        v.Update(frameVoice, parameters, 48000.0f, 0.0f);
        for (const SfzRegion& region : v.regions)
            v.position = RenderRegion(region, out, v, 48000.0f, 1.0f);
    }
    EXPECT_EQ(count.Allocations(), 0);
}
} // namespace
