/*
 * Checks a fixed and a per-sample variable delay line against recursions computed in the tests.
 * Samples enter through in-pointer filters and leave through an out-pointer filter; calling
 * Process at the end of the chain draws the data through the line, so the pointers must be set for
 * each pass before that call. Two helpers cut an input into passes, which lets the same signal run
 * in pieces shorter and longer than the line. The remaining tests look at refused settings and at
 * allocations after the first pass.
 */
#include "effects/atk/InPointerFilter.h"
#include "effects/atk/OutPointerFilter.h"
#include "effects/atk/PipelineGlobalSinkFilter.h"
#include "effects/atk/RuntimeError.h"
#include "effects/atk/UniversalFixedDelayLineFilter.h"
#include "effects/atk/UniversalVariableDelayLineFilter.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace
{
// A fixed line whose ring the test may read.
class OpenFixedLine : public ATK::UniversalFixedDelayLineFilter<float>
{
public:
    using ATK::UniversalFixedDelayLineFilter<float>::UniversalFixedDelayLineFilter;
    // The ring in storage order, which is time order only while the index is 0.
    const std::vector<float>& Ring() const { return line.samples; }
    int64_t Index() const { return line.index; }
};

// x through the fixed line in passes of the given sizes (repeated); outputs
// 0 and 1 side by side.
struct FixedLineRun
{
    // y is output 0, the blended signal; p is output 1, the line signal with its feedback.
    std::vector<float> y, p;
};
// The pass sizes repeat until x is used up, and the last pass is cut to what is left; {256, 100,
// 1, 255} starts over every 612 samples. `passes` must not be empty, since its size is a divisor,
// and it needs a nonzero entry for the loop to end.
FixedLineRun RunFixedLine(ATK::UniversalFixedDelayLineFilter<float>& line, const std::vector<float>& x,
                          const std::vector<std::size_t>& passes)
{
    FixedLineRun run{std::vector<float>(x.size()), std::vector<float>(x.size())};
    ATK::InPointerFilter<float> in(1, false);
    ATK::OutPointerFilter<float> out(2, false);
    in.SetInputSamplingRate(48000);
    line.SetInputSamplingRate(48000);
    out.SetInputSamplingRate(48000);
    line.SetInputPort(0, &in, 0);
    out.SetInputPort(0, &line, 0);
    out.SetInputPort(1, &line, 1);
    std::size_t start = 0;
    for (std::size_t pass = 0; start < x.size(); ++pass)
    {
        const std::size_t n = std::min(passes[pass % passes.size()], x.size() - start);
        in.SetPointer(x.data() + start, n);
        // The sink writes its channels one after the other, n samples of output 0 and then n of
        // output 1, so the two halves are copied apart.
        std::vector<float> chunk(2 * n);
        out.SetPointer(chunk.data(), n);
        out.Process(n);
        std::copy(chunk.begin(), chunk.begin() + n, run.y.begin() + start);
        std::copy(chunk.begin() + n, chunk.end(), run.p.begin() + start);
        start += n;
    }
    return run;
}

// An empty string means that the action was accepted. Exceptions other than ATK::RuntimeError pass
// through and fail the test.
std::string DelayMessageOf(const std::function<void()>& action)
{
    try
    {
        action();
    }
    catch (const ATK::RuntimeError& error)
    {
        return error.what();
    }
    return "";
}
} // namespace

TEST(AtkDelayLine, AnImpulseRecirculatesEveryDelayAcrossPasses)
{
    ATK::UniversalFixedDelayLineFilter<float> line(48100);
    line.SetDelay(24000);
    line.SetFeedback(0.5f);
    line.SetBlend(1);
    line.SetFeedforward(0);
    // 120010 samples hold the impulse and five returns, the last at 120000 with 0.5^5 = 0.03125.
    std::vector<float> x(5 * 24000 + 10, 0.0f);
    x[0] = 1;
    const auto run = RunFixedLine(line, x, {256, 100, 1, 255});
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        // Powers of two are exact in float, so the halving leaves no rounding and the comparison
        // can be exact. At i = 72000 the value is 2^-3 = 0.125.
        const float expected = i % 24000 == 0 ? std::ldexp(1.0f, -static_cast<int>(i / 24000)) : 0.0f;
        ASSERT_EQ(run.y[i], expected) << i;
        ASSERT_EQ(run.p[i], expected) << i;
    }
}

// Any pass sizes, also longer than the ring, give the recursion
// p[i] = x[i] + f p[i - D], y[i] = blend p[i] + ff p[i - D].
TEST(AtkDelayLine, TheFixedLineEqualsItsRecursionInAnyPassSizes)
{
    std::mt19937 random(12);
    std::uniform_real_distribution<float> value(-1, 1);
    std::vector<float> x(3000);
    for (auto& v : x)
        v = value(random);
    const int64_t size = 100, delay = 37;
    std::vector<float> p(x.size()), y(x.size());
    for (int64_t i = 0; i < static_cast<int64_t>(x.size()); ++i)
    {
        const float delayed = i >= delay ? p[i - delay] : 0.0f;
        p[i] = x[i] + 0.25f * delayed;
        y[i] = 0.5f * p[i] + 0.75f * delayed;
    }
    // Against a ring of 100 and a delay of 37, these sizes lie just below, at and just above the
    // ring, well beyond it, at the delay and one below it.
    for (const auto& passes : std::vector<std::vector<std::size_t>>{{256}, {250, 3, 99, 100, 101}, {1}, {37, 36}})
    {
        OpenFixedLine line(size);
        line.SetDelay(delay);
        line.SetFeedback(0.25f);
        line.SetBlend(0.5f);
        line.SetFeedforward(0.75f);
        const auto run = RunFixedLine(line, x, passes);
        for (std::size_t i = 0; i < x.size(); ++i)
        {
            // p must match bit for bit, since a difference would feed back into later samples; y,
            // a sum of two products, is allowed a few units of float rounding.
            ASSERT_EQ(run.p[i], p[i]) << i;
            ASSERT_FLOAT_EQ(run.y[i], y[i]) << i;
        }
    }

    // A pass longer than the ring leaves its last S line samples and index 0.
    OpenFixedLine line(size);
    line.SetDelay(delay);
    const std::vector<float> ramp = [] {
        std::vector<float> r(250);
        for (std::size_t i = 0; i < r.size(); ++i)
            r[i] = static_cast<float>(i + 1);
        return r;
    }();
    // Feedback is left at its default, and the ring must hold plain inputs: of the values 1 to 250
    // the last 100 are 151 to 250.
    RunFixedLine(line, ramp, {250});
    EXPECT_EQ(line.Index(), 0);
    EXPECT_EQ(line.Ring().front(), 151.0f);
    EXPECT_EQ(line.Ring().back(), 250.0f);

    // A rate change empties the line.
    line.SetInputSamplingRate(44100);
    EXPECT_EQ(line.Index(), 0);
    EXPECT_EQ(line.Ring(), std::vector<float>(size, 0.0f));
}

TEST(AtkDelayLine, RefusedDelaysAndFeedbacksKeepTheOldValues)
{
    ATK::UniversalFixedDelayLineFilter<float> line(1000);
    EXPECT_EQ(line.GetDelay(), 100u);
    EXPECT_EQ(line.GetFeedforward(), 1.0f);
    EXPECT_EQ(DelayMessageOf([&] { line.SetDelay(999); }), "");
    EXPECT_EQ(line.GetDelay(), 999u);
    EXPECT_EQ(DelayMessageOf([&] { line.SetDelay(1000); }), "Delay must be less than delay line size");
    EXPECT_EQ(DelayMessageOf([&] { line.SetDelay(0); }), "Delay must be strictly positive");
    EXPECT_EQ(line.GetDelay(), 999u);

    EXPECT_EQ(DelayMessageOf([&] { line.SetFeedback(0.999f); }), "");
    // At a size of 1 the echoes would no longer die away, so both ends of the range are excluded.
    for (float f : {1.0f, -1.0f, 2.0f})
        EXPECT_EQ(DelayMessageOf([&] { line.SetFeedback(f); }),
                  "Feedback must be between -1 and 1 to avoid divergence");
    EXPECT_EQ(line.GetFeedback(), 0.999f);
}

namespace
{
// x and a per-sample delay d through a variable line of max delay M (blend 0,
// feedback 0, feedforward 1) in passes of `block` samples.
std::vector<float> RunVariableLine(ATK::UniversalVariableDelayLineFilter<float>& line, const std::vector<float>& x,
                                   const std::vector<float>& d, std::size_t block)
{
    std::vector<float> y(x.size());
    ATK::InPointerFilter<float> signal(1, false), delays(1, false);
    ATK::OutPointerFilter<float> out(1, false);
    for (ATK::BaseFilter* f : std::initializer_list<ATK::BaseFilter*>{&signal, &delays, &line, &out})
        f->SetInputSamplingRate(44100);
    // Port 0 takes the signal and port 1 the delay in samples for each of its values, so d must be
    // at least as long as x and advance with it.
    line.SetInputPort(0, &signal, 0);
    line.SetInputPort(1, &delays, 0);
    out.SetInputPort(0, &line, 0);
    for (std::size_t start = 0; start < x.size(); start += block)
    {
        const std::size_t n = std::min(block, x.size() - start);
        signal.SetPointer(x.data() + start, n);
        delays.SetPointer(d.data() + start, n);
        out.SetPointer(y.data() + start, n);
        out.Process(n);
    }
    return y;
}

std::vector<float> AtkRamp(std::size_t count)
{
    std::vector<float> x(count);
    for (std::size_t i = 0; i < count; ++i)
        x[i] = std::sin(0.05f * static_cast<float>(i)) + 0.001f * static_cast<float>(i);
    return x;
}
} // namespace

TEST(AtkDelayLine, AWholeVariableDelayGivesTheInputThatMuchLater)
{
    const auto x = AtkRamp(1000);
    // Blocks of 7 are shorter than the delay of 10, so they must read back into earlier passes;
    // the one of 1000 is far longer than the 64-sample line.
    for (std::size_t block : {256, 7, 1000})
    {
        ATK::UniversalVariableDelayLineFilter<float> line(64);
        const auto y = RunVariableLine(line, x, std::vector<float>(x.size(), 10.0f), block);
        for (std::size_t i = 0; i < x.size(); ++i)
            ASSERT_NEAR(y[i], i < 10 ? 0.0f : x[i - 10], 1e-5f) << i << ", blocks of " << block;
    }
}

// Half a sample: the all-pass r[i] = 0.5 (x[i-10] - r[i-1]) + x[i-11], which
// settles on a constant input.
TEST(AtkDelayLine, AFractionalDelayIsTheAllPassValue)
{
    const auto x = AtkRamp(600);
    ATK::UniversalVariableDelayLineFilter<float> line(64);
    const auto y = RunVariableLine(line, x, std::vector<float>(x.size(), 10.5f), 128);
    float last = 0;
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        const float back10 = i >= 10 ? x[i - 10] : 0.0f, back11 = i >= 11 ? x[i - 11] : 0.0f;
        const float r = 0.5f * (back10 - last) + back11;
        ASSERT_NEAR(y[i], r, 1e-5f) << i;
        last = r;
    }

    ATK::UniversalVariableDelayLineFilter<float> steady(64);
    // At rest r = 0.5 (1 - r) + 1 gives r = 1. The error changes sign and halves with each sample:
    // from sample 10 on the output is 0.5, 1.25, 0.875.
    const auto ones = RunVariableLine(steady, std::vector<float>(400, 1.0f), std::vector<float>(400, 10.5f), 100);
    EXPECT_NEAR(ones.back(), 1.0f, 1e-6f);
}

// A delay of M or more is 0 whole samples with the full value as fraction:
// r[i] = (1 - d) (line[M+i] before this sample - r[i-1]) + x[i-1], the first
// term 0 in the first pass.
TEST(AtkDelayLine, ADelayBeyondTheLineCountsAsAFraction)
{
    const std::vector<float> x{0.5f, -0.25f, 0.125f, 1.0f, 0.0f, 0.75f};
    ATK::UniversalVariableDelayLineFilter<float> line(4);
    // The whole input goes in one pass, because in a second one the line term would no longer be
    // 0.
    const auto y = RunVariableLine(line, x, std::vector<float>(x.size(), 4.0f), x.size());
    float last = 0;
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        // This amounts to r[i] = 3 r[i-1] + x[i-1], which gives 0, 0.5, 1.25, 3.875, 12.625,
        // 37.875. The held value triples at each step, so a longer input would soon grow out of
        // range.
        const float r = (1 - 4.0f) * (0.0f - last) + (i > 0 ? x[i - 1] : 0.0f);
        EXPECT_FLOAT_EQ(y[i], r) << i;
        last = r;
    }
}

TEST(AtkDelayLine, PassesAllocateNothingAfterTheFirst)
{
    const auto x = AtkRamp(256);
    const std::vector<float> d(256, 12.25f);
    std::vector<float> y(256), fixedOut(2 * 256);
    ATK::InPointerFilter<float> signal(1, false), delays(1, false);
    ATK::UniversalVariableDelayLineFilter<float> variable(64);
    ATK::UniversalFixedDelayLineFilter<float> fixed(1000);
    ATK::OutPointerFilter<float> out(1, false), fixedSink(2, false);
    for (ATK::BaseFilter* f :
         std::initializer_list<ATK::BaseFilter*>{&signal, &delays, &variable, &fixed, &out, &fixedSink})
        f->SetInputSamplingRate(44100);
    variable.SetInputPort(0, &signal, 0);
    variable.SetInputPort(1, &delays, 0);
    out.SetInputPort(0, &variable, 0);
    fixed.SetInputPort(0, &signal, 0);
    fixedSink.SetInputPort(0, &fixed, 0);
    fixedSink.SetInputPort(1, &fixed, 1);
    // One Process call drives both sinks, and the two lines read the same signal filter.
    ATK::PipelineGlobalSinkFilter both;
    both.SetInputSamplingRate(44100);
    both.AddFilter(&out);
    both.AddFilter(&fixedSink);
    const auto pass = [&](std::size_t n) {
        signal.SetPointer(x.data(), n);
        delays.SetPointer(d.data(), n);
        out.SetPointer(y.data(), n);
        fixedSink.SetPointer(fixedOut.data(), n);
        both.Process(n);
    };
    // The longest pass comes first so that buffers reach their full size; none of the counted
    // passes exceeds 256.
    pass(256);
    tonvik::test::ScopedAllocationCount count;
    for (std::size_t n : {256, 1, 100, 255, 31})
        pass(n);
    EXPECT_EQ(count.Allocations(), 0);
}
