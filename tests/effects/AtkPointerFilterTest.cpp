/*
 * Checks how the pointer filters move caller-owned arrays in and out of a pipeline, with channels
 * either interleaved or stored one after the other. Probes stand at the far end of the filter
 * under test, recording what an in-pointer delivers or feeding an out-pointer with counting
 * samples. The array length is given in frames per channel, and the position in the array carries
 * on from pass to pass until SetPointer is called again. Samples are small whole numbers, exact in
 * float, so comparisons can be exact.
 */
#include "AtkTestFilters.h"
#include "effects/atk/InPointerFilter.h"
#include "effects/atk/OutPointerFilter.h"
#include "effects/atk/PipelineGlobalSinkFilter.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

using atktest::Probe;

namespace
{
// 1, 2, 3, ... for `count` samples.
std::vector<float> CountingSamples(std::size_t count)
{
    std::vector<float> samples(count);
    std::iota(samples.begin(), samples.end(), 1.0f);
    return samples;
}
} // namespace

// Reading past the caller's array gives silence, and a second pass without a
// new pointer reads past it.
TEST(AtkPointerFilter, AnInPointerDeliversItsFramesThenSilence)
{
    for (const bool interleaved : {false, true})
    {
        const auto samples = CountingSamples(200); // two channels of 100 frames
        ATK::InPointerFilter<float> in(2, interleaved);
        Probe<float> left(1, 1), right(1, 1);
        for (ATK::BaseFilter* f : {static_cast<ATK::BaseFilter*>(&in), static_cast<ATK::BaseFilter*>(&left),
                                   static_cast<ATK::BaseFilter*>(&right)})
            f->SetInputSamplingRate(44100);
        left.SetInputPort(0, &in, 0);
        right.SetInputPort(0, &in, 1);
        // The length is 100 frames, not 200 floats. Frame 3 is 7 and 8 when interleaved, but 4 and
        // 104 when the right channel starts at index 100.
        in.SetPointer(samples.data(), 100);
        ATK::PipelineGlobalSinkFilter both; // one pass runs the in-pointer once for both
        both.SetInputSamplingRate(44100);
        both.AddFilter(&left);
        both.AddFilter(&right);

        // Asks for more than the array holds: 100 frames of data, then 156 of silence within the
        // same pass.
        both.Process(256);
        EXPECT_EQ(left.passes, 1);
        EXPECT_EQ(right.passes, 1);
        ASSERT_EQ(left.inputSamples.size(), 256u);
        for (std::size_t i = 0; i < 256; ++i)
        {
            const bool inside = i < 100;
            const float l = !inside ? 0.0f : interleaved ? samples[2 * i] : samples[i];
            const float r = !inside ? 0.0f : interleaved ? samples[2 * i + 1] : samples[100 + i];
            ASSERT_EQ(left.inputSamples[i], l) << i << (interleaved ? " interleaved" : "");
            ASSERT_EQ(right.inputSamples[i], r) << i << (interleaved ? " interleaved" : "");
        }

        both.Process(256);
        EXPECT_EQ(left.inputSamples, std::vector<float>(256, 0.0f));
        EXPECT_EQ(right.inputSamples, std::vector<float>(256, 0.0f));
    }
}

TEST(AtkPointerFilter, AnOutPointerWritesNothingPastItsArray)
{
    // The probes count upwards from 1, so a guard value still in place can only mean that nothing
    // was written there.
    constexpr float kGuard = -7.0f;
    for (const bool interleaved : {false, true})
    {
        Probe<float> a(0, 1), b(0, 1);
        ATK::OutPointerFilter<float> out(2, interleaved);
        for (ATK::BaseFilter* f : {static_cast<ATK::BaseFilter*>(&a), static_cast<ATK::BaseFilter*>(&b),
                                   static_cast<ATK::BaseFilter*>(&out)})
            f->SetInputSamplingRate(44100);
        out.SetInputPort(0, &a, 0);
        out.SetInputPort(1, &b, 0);
        b.Process(1000); // b runs ahead: its next samples are 1001, 1002, ...

        // Two channels of 100 frames fill the first 200 floats; the other 64 catch a write that
        // runs on to the full 256 frames of the pass.
        std::vector<float> target(200 + 64, kGuard);
        out.SetPointer(target.data(), 100);
        out.Process(256);
        for (std::size_t frame = 0; frame < 100; ++frame)
        {
            const std::size_t l = interleaved ? 2 * frame : frame;
            const std::size_t r = interleaved ? 2 * frame + 1 : 100 + frame;
            ASSERT_EQ(target[l], float(1 + frame));
            ASSERT_EQ(target[r], float(1001 + frame));
        }
        for (std::size_t i = 200; i < target.size(); ++i)
            ASSERT_EQ(target[i], kGuard) << i;

        // Past the end already: the next pass writes nothing at all.
        std::fill(target.begin(), target.end(), kGuard);
        // The position advanced by the whole 256 frames of the last pass, not just the 100
        // written, so these 16 lie beyond the array as well.
        out.Process(16);
        EXPECT_EQ(target, std::vector<float>(target.size(), kGuard));
    }
}

TEST(AtkPointerFilter, InterleavedFramesPassThroughUnchangedInAnyPassSizes)
{
    const auto samples = CountingSamples(3 * 500);
    // No sample is -1, so a skipped slot would show up in the final comparison.
    std::vector<float> result(samples.size(), -1.0f);
    ATK::InPointerFilter<float> in(3, true);
    ATK::OutPointerFilter<float> out(3, true);
    in.SetInputSamplingRate(48000);
    out.SetInputSamplingRate(48000);
    for (int c = 0; c < 3; ++c)
        out.SetInputPort(c, &in, c);
    in.SetPointer(samples.data(), 500);
    out.SetPointer(result.data(), 500);
    // The sizes add up to exactly 500 frames. Both pointers are set only once, so every pass has
    // to resume where the last one stopped, whatever its size.
    for (std::size_t count : {1, 128, 7, 256, 108})
        out.Process(count);
    EXPECT_EQ(result, samples);
}
