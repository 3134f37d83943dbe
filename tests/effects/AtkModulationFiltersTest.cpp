/*
 * Drives noise, low-pass, offset/volume and variable-delay filters through small pull chains and
 * checks their samples against independently computed values or bounds. A test sets the rates,
 * links the input ports and then calls Process on the last filter, which fetches its input from
 * those before it. Pointer filters carry samples between vectors and a chain, so a vector has to
 * keep its storage until the pass is over. The last test joins the filters into one modulated
 * delay and also counts allocations.
 */
#include "effects/atk/InPointerFilter.h"
#include "effects/atk/MyLowpassFilter.h"
#include "effects/atk/OffsetVolumeFilter.h"
#include "effects/atk/OutPointerFilter.h"
#include "effects/atk/UniversalVariableDelayLineFilter.h"
#include "effects/atk/WhiteNoiseGeneratorFilter.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
// `filter`'s output for x, in one pass at 44.1 kHz.
std::vector<float> ThroughAtkFilter(ATK::BaseFilter& filter, const std::vector<float>& x)
{
    // Sized before SetPointer takes its address; a later resize could move the storage that the
    // out-pointer writes to.
    std::vector<float> y(x.size());
    ATK::InPointerFilter<float> in(1, false);
    ATK::OutPointerFilter<float> out(1, false);
    in.SetInputSamplingRate(44100);
    filter.SetInputSamplingRate(44100);
    out.SetInputSamplingRate(44100);
    filter.SetInputPort(0, &in, 0);
    out.SetInputPort(0, &filter, 0);
    in.SetPointer(x.data(), x.size());
    out.SetPointer(y.data(), y.size());
    out.Process(x.size());
    return y;
}
} // namespace

TEST(AtkModulationFilters, NoiseDrawsFromMT19937SeededWith5489)
{
    ATK::WhiteNoiseGeneratorFilter<float> noise;
    noise.SetInputSamplingRate(44100);
    // The peer draws in step with the filter, one number per sample. Three passes of 256 make 768
    // draws, more than the generator's 624-word state, so a state refresh is covered too.
    std::mt19937 peer(5489u);
    std::vector<float> expected;
    for (int pass = 0; pass < 3; ++pass)
    {
        noise.Process(256);
        for (int i = 0; i < 256; ++i)
        {
            const std::uint32_t u = peer();
            if (pass == 0 && i == 0)
            {
                EXPECT_EQ(u, 3499211612u);
            }
            // Scales by 2^-32 and then maps to -1..1: the first draw, 3499211612, becomes about
            // 0.8147 and then 0.6294. Exact equality holds only while the filter uses the same
            // float arithmetic.
            const float r = -1.0f + 2.0f * (static_cast<float>(u) * 0x1p-32f);
            ASSERT_EQ(noise.GetOutputArray(0)[i], r) << pass << " / " << i;
            ASSERT_GE(r, -1.0f);
            ASSERT_LT(r, 1.0f);
        }
    }

    // A rate change keeps the generator where it is.
    noise.SetInputSamplingRate(48000);
    // The peer stands at draw 769 here; a reseeded filter would start again at about 0.6294.
    noise.Process(1);
    EXPECT_EQ(noise.GetOutputArray(0)[0], -1.0f + 2.0f * (static_cast<float>(peer()) * 0x1p-32f));

    // Another range: offset +- volume.
    ATK::WhiteNoiseGeneratorFilter<float> shifted;
    shifted.SetInputSamplingRate(44100);
    shifted.SetVolume(0.5f);
    shifted.SetOffset(3.0f);
    shifted.Process(1000);
    for (int i = 0; i < 1000; ++i)
    {
        ASSERT_GE(shifted.GetOutputArray(0)[i], 2.5f);
        ASSERT_LT(shifted.GetOutputArray(0)[i], 3.5f);
    }
}

// A steady input settles the ladder on it (no resonance: gain 1 at 0 Hz);
// times 80 and clipped: 0.02 gives 0.99, -0.005 gives -0.4.
TEST(AtkModulationFilters, TheLowPassScalesBy80AndClips)
{
    const struct
    {
        // The settled value is 80 times the input, limited to +-0.99: 0.01 gives 0.8 inside the
        // limit, while -1 gives -80 and stops at -0.99.
        float input, settled;
    } cases[] = {{0.02f, 0.99f}, {-0.005f, -0.4f}, {0.01f, 0.8f}, {-1.0f, -0.99f}, {0.0f, 0.0f}};
    for (const auto& c : cases)
    {
        // A new filter for each case, so that no ladder state carries over from the previous
        // input.
        MyLowpassFilter<float> lowpass;
        EXPECT_EQ(lowpass.cutoff, 20000.0f);
        lowpass.cutoff = 1000.0f;
        const auto y = ThroughAtkFilter(lowpass, std::vector<float>(4000, c.input));
        EXPECT_NEAR(y.back(), c.settled, 1e-4f) << c.input;
        // The first sample comes while the ladder is still rising. The small margin lets the zero
        // case pass a strict comparison.
        EXPECT_LT(std::abs(y.front()), std::abs(c.settled) + 1e-6f);
    }
}

TEST(AtkModulationFilters, OffsetVolumeScalesThenShifts)
{
    ATK::OffsetVolumeFilter<float> scale;
    EXPECT_EQ(scale.volume, 1.0f);
    EXPECT_EQ(scale.offset, 0.0f);
    scale.volume = 10.0f;
    scale.offset = 20.0f;
    // Scaling comes first: -0.99 * 10 + 20 is 10.1, whereas shifting first would give 190.1.
    const auto y = ThroughAtkFilter(scale, {-0.99f, 0.99f, 0.0f});
    EXPECT_NEAR(y[0], 10.1f, 1e-5f);
    EXPECT_NEAR(y[1], 29.9f, 1e-5f);
    EXPECT_EQ(y[2], 20.0f);
}

// The chorus voice's chain: noise -> low-pass -> offset/volume as the delay of
// a variable line. Delays stay within offset +- 0.99 volume; after the first
// pass nothing is allocated.
TEST(AtkModulationFilters, TheModulatedDelayChainStaysInRangeWithoutAllocating)
{
    ATK::WhiteNoiseGeneratorFilter<float> noise;
    MyLowpassFilter<float> lowpass;
    ATK::OffsetVolumeFilter<float> scale;
    ATK::InPointerFilter<float> in(1, false);
    ATK::UniversalVariableDelayLineFilter<float> line(44100 / 16);
    ATK::OutPointerFilter<float> out(1, false);
    for (ATK::BaseFilter* f : std::initializer_list<ATK::BaseFilter*>{&noise, &lowpass, &scale, &in, &line, &out})
        f->SetInputSamplingRate(44100);
    lowpass.SetInputPort(0, &noise, 0);
    scale.SetInputPort(0, &lowpass, 0);
    line.SetInputPort(0, &in, 0);
    line.SetInputPort(1, &scale, 0);
    out.SetInputPort(0, &line, 0);
    lowpass.cutoff = 1.0f;
    scale.volume = 10.0f;
    scale.offset = 20.0f;

    std::vector<float> x(256), y(256);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = std::sin(0.01f * static_cast<float>(i));
    const auto pass = [&](std::size_t n) {
        in.SetPointer(x.data(), n);
        out.SetPointer(y.data(), n);
        out.Process(n);
        for (std::size_t i = 0; i < n; ++i)
        {
            ASSERT_GE(scale.GetOutputArray(0)[i], 20.0f - 9.9f - 1e-4f);
            ASSERT_LE(scale.GetOutputArray(0)[i], 20.0f + 9.9f + 1e-4f);
            ASSERT_TRUE(std::isfinite(y[i]));
        }
    };
    // The largest pass comes before the counter exists, so buffers reach full size uncounted; the
    // later passes ask for at most 256 samples and can reuse them.
    pass(256);
    tonvik::test::ScopedAllocationCount count;
    for (std::size_t n : {256, 1, 64, 255, 128, 256})
        pass(n);
    EXPECT_EQ(count.Allocations(), 0);
}
