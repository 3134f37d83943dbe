/*
 * Exercises the filter graph's base class with small probe filters that count their passes and
 * record the sample counts they were asked for. A test wires filters together, starts a pass at
 * the downstream end or on a pipeline, and reads the counters upstream to see how far the request
 * travelled. SetInputPort compares the source's output rate with the sink's input rate, so the
 * rates are given before connecting or left unset on both sides. Together the tests fix the error
 * texts, the rescaling of requests, the once-per-pass rule, dry runs, latency sums and pipeline
 * order.
 */
#include "AtkTestFilters.h"
#include "effects/atk/PipelineGlobalSinkFilter.h"
#include "effects/atk/RuntimeError.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using atktest::Probe;
using FloatProbe = Probe<float>;

namespace
{
// The message of the ATK::RuntimeError that `action` raises ("" when it
// raises none, "other" for any other exception).
std::string AtkMessageOf(const std::function<void()>& action)
{
    try
    {
        action();
    }
    catch (const ATK::RuntimeError& error)
    {
        const std::runtime_error& base = error; // the graph's errors are runtime errors
        return base.what();
    }
    catch (...)
    {
        // A foreign exception becomes a text that equals no expected message, so the comparison
        // fails with a readable difference and the remaining cases still run.
        return "other";
    }
    return "";
}
} // namespace

TEST(AtkBaseFilter, EveryErrorCarriesItsExactMessage)
{
    // Each action builds its own filters, so a graph left half way by a throw cannot influence the
    // next case. The texts are compared character for character, spelling included.
    const struct
    {
        const char* message;
        std::function<void()> action;
    } cases[] = {
        {"Output port does not exist for this filter",
         [] {
             FloatProbe source(0, 1), sink(1, 1);
             sink.SetInputPort(0, &source, 1);
         }},
        {"Input port doesn't exist for this filter",
         [] {
             FloatProbe source(0, 1), sink(1, 1);
             sink.SetInputPortChecked(1, source, 0);
         }},
        {"Input sample rate from this filter must be equal to the output sample rate of the connected filter",
         [] {
             FloatProbe source(0, 1), sink(1, 1);
             // Only the input rate is set here; the output rate takes the same value, so the sink
             // compares 44100 with its own 48000.
             source.SetInputSamplingRate(44100);
             sink.SetInputSamplingRate(48000);
             sink.SetInputPort(0, &source, 0);
         }},
        {"Output sampling rate is 0, must be non 0 to compute the needed size for filters processing",
         [] {
             FloatProbe source(0, 1);
             // One sample is enough to reach the rate check, whereas a request for zero samples
             // returns before it.
             source.Process(1);
         }},
        {"Input port 2 is not connected",
         [] {
             FloatProbe a(0, 1), b(0, 1), sink(3, 1);
             for (auto* f : {&a, &b, &sink})
                 f->SetInputSamplingRate(44100);
             // Ports 0 and 1 are wired, which leaves port 2 as the first one without a source; the
             // message counts ports from zero.
             sink.SetInputPort(0, &a, 0);
             sink.SetInputPort(1, &b, 0);
             sink.Process(16);
         }},
        {"Try to ad a filter that was aleady added",
         [] {
             FloatProbe sink(0, 1);
             ATK::PipelineGlobalSinkFilter pipeline;
             pipeline.AddFilter(&sink);
             pipeline.AddFilter(&sink);
         }},
        {"Try to remove a filter that was not added",
         [] {
             FloatProbe sink(0, 1), other(0, 1);
             ATK::PipelineGlobalSinkFilter pipeline;
             pipeline.AddFilter(&sink);
             pipeline.RemoveFilter(&other);
         }},
        {"This function must not be called on pipelines",
         [] {
             FloatProbe source(0, 1);
             ATK::PipelineGlobalSinkFilter pipeline;
             pipeline.SetInputPort(0, &source, 0);
         }},
        {"This function must not be called on pipelines",
         [] {
             FloatProbe source(0, 1);
             ATK::PipelineGlobalSinkFilter pipeline;
             pipeline.SetInputPortChecked(0, source, 0);
         }},
        {"Cannot convert types for these filters",
         [] {
             atktest::RawSource<int32_t> source({1, 2}, 5);
             FloatProbe sink(1, 1);
             // Equal rates and valid ports rule out the other errors, so only the sample types,
             // int32_t against float, can raise.
             source.SetInputSamplingRate(44100);
             sink.SetInputSamplingRate(44100);
             sink.SetInputPort(0, &source, 0);
             sink.Process(2);
         }},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AtkMessageOf(c.action), c.message);
}

TEST(AtkBaseFilter, UnequalRatesRaiseAndTheConnectionStays)
{
    FloatProbe source(0, 1), sink(1, 1);
    source.SetInputSamplingRate(48000);
    sink.SetInputSamplingRate(44100);
    // The link is stored before the rates are compared. A caller that catches this error therefore
    // still has a connected port and only needs to correct the rate.
    EXPECT_THROW(sink.SetInputPort(0, &source, 0), ATK::RuntimeError);
    EXPECT_EQ(sink.GetGlobalLatency(), 0); // port 0 has its source

    source.SetInputSamplingRate(44100);
    // The output rate is what the sink's input is fed at, so it has to be corrected along with the
    // input rate.
    source.SetOutputSamplingRate(44100);
    sink.Process(4);
    EXPECT_EQ(source.passes, 1);
    EXPECT_EQ(sink.inputSamples, (std::vector<float>{1, 2, 3, 4}));
}

// A pass that throws keeps the flags as they were at the throw: the sources
// that ran are done, the sink still waits. Its next pass therefore runs the
// sink alone; the one after runs everything again.
TEST(AtkBaseFilter, AThrowingPassLeavesTheFlagsOfTheFiltersThatRanClear)
{
    FloatProbe a(0, 1), b(1, 1), sink(2, 1);
    for (auto* f : {&a, &b, &sink})
        f->SetInputSamplingRate(44100);
    b.SetInputPort(0, &a, 0);
    sink.SetInputPort(0, &b, 0);

    // The sink pulls its ports in order: port 0 runs b, which runs a, and only then is port 1
    // found empty. That is why both sources have one pass and the sink none.
    EXPECT_EQ(AtkMessageOf([&] { sink.Process(8); }), "Input port 1 is not connected");
    EXPECT_EQ(a.passes, 1);
    EXPECT_EQ(b.passes, 1);
    EXPECT_EQ(sink.passes, 0);

    sink.AllowUnconnectedInput(1);
    // The flags of a and b are still clear from the failed pass, so they are skipped and the sink
    // works on the blocks they already produced.
    sink.Process(8);
    EXPECT_EQ(a.passes, 1);
    EXPECT_EQ(b.passes, 1);
    EXPECT_EQ(sink.passes, 1);

    // The previous pass reached its end and set the flags again, so all three filters run once
    // more.
    sink.Process(8);
    EXPECT_EQ(a.passes, 2);
    EXPECT_EQ(b.passes, 2);
    EXPECT_EQ(sink.passes, 2);
}

TEST(AtkBaseFilter, AZeroSamplePassDoesNothingEvenWithoutRates)
{
    FloatProbe bare(0, 1);
    // The zero count is tested before the rates; the same filter asked for one sample would raise.
    // No buffer is allocated either, hence the null output below.
    EXPECT_NO_THROW(bare.Process(0));
    EXPECT_NO_THROW(bare.DryRun(0));
    EXPECT_EQ(bare.passes, 0);
    EXPECT_EQ(bare.GetOutputArray(0), nullptr);

    FloatProbe source(0, 1), sink(1, 1);
    source.SetInputSamplingRate(44100);
    sink.SetInputSamplingRate(44100);
    sink.SetInputPort(0, &source, 0);
    sink.Process(0);
    EXPECT_EQ(source.passes, 0);
    EXPECT_EQ(sink.passes, 0);
    EXPECT_EQ(sink.GetOutputArray(0), nullptr);
}

TEST(AtkBaseFilter, ARequestIsRescaledByInputRateOverOutputRate)
{
    const struct
    {
        // The source is asked for asked x input / output samples, rounded down: 256 x 44100 /
        // 88200 = 128, and 3 x 44100 / 88200 = 1.5 becomes 1.
        int64_t input, output;
        std::size_t asked, sourceAsked;
    } cases[] = {{44100, 88200, 256, 128}, {88200, 44100, 256, 512}, {48000, 48000, 100, 100}, {44100, 88200, 3, 1}};
    for (const auto& c : cases)
    {
        FloatProbe source(0, 1), sink(1, 1);
        source.SetInputSamplingRate(c.input);
        sink.SetInputSamplingRate(c.input);
        // Only the sink's output rate differs, so the connection itself still joins equal rates.
        sink.SetOutputSamplingRate(c.output);
        sink.SetInputPort(0, &source, 0);
        sink.Process(c.asked);
        EXPECT_EQ(source.lastCount, c.sourceAsked) << c.input << " -> " << c.output;
        EXPECT_EQ(sink.lastCount, c.asked);
    }
}

TEST(AtkBaseFilter, ADiamondRunsItsSourceOncePerPass)
{
    FloatProbe source(0, 1), left(1, 1), right(1, 1), join(2, 1);
    for (auto* f : {&source, &left, &right, &join})
        f->SetInputSamplingRate(44100);
    left.SetInputPort(0, &source, 0);
    right.SetInputPort(0, &source, 0);
    join.SetInputPort(0, &left, 0);
    join.SetInputPort(1, &right, 0);
    for (int pass = 1; pass <= 3; ++pass)
    {
        // The source is requested through left and again through right. The first request clears
        // its flag, so the second finds the block ready; without that the branches would get
        // different blocks.
        join.Process(16);
        EXPECT_EQ(source.passes, pass);
        EXPECT_EQ(join.passes, pass);
    }
    // Both branches saw the same block: the source's third one, doubled.
    EXPECT_EQ(join.GetOutputArray(0)[0], 2.0f * 33.0f);
}

TEST(AtkBaseFilter, DryRunSizesEveryBufferAndRunsNoFilter)
{
    FloatProbe source(0, 1), middle(1, 2), sink(1, 1);
    for (auto* f : {&source, &middle, &sink})
        f->SetInputSamplingRate(44100);
    middle.SetInputPort(0, &source, 0);
    sink.SetInputPort(0, &middle, 1);
    sink.SetInputDelay(4); // the middle keeps no history: the sink copies
    sink.DryRun(64);
    for (auto* f : {&source, &middle, &sink})
    {
        EXPECT_EQ(f->passes, 0);
        // The size request travels from the sink to the source although no filter processes, so a
        // later pass of up to 64 samples finds its buffers in place.
        EXPECT_EQ(f->GetOutputArraySize(), 64);
        EXPECT_NE(f->GetOutputArray(0), nullptr);
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ(f->GetOutputArray(0)[i], 0.0f);
    }
    EXPECT_NE(middle.GetOutputArray(1), nullptr);
    // A delay of 4 needs four earlier samples in front of the input. The sink must hold them in a
    // buffer of its own, which the dry run has to create as well.
    EXPECT_NE(sink.Input(0), nullptr);

    // The pipeline's dry run reaches its listed sinks.
    FloatProbe other(0, 1);
    other.SetInputSamplingRate(88200);
    ATK::PipelineGlobalSinkFilter pipeline;
    pipeline.SetInputSamplingRate(44100);
    pipeline.AddFilter(&other);
    pipeline.DryRun(32);
    EXPECT_EQ(other.passes, 0);
    // The pipeline scales by rate here too: 32 x 88200 / 44100 = 64.
    EXPECT_EQ(other.GetOutputArraySize(), 64);
}

TEST(AtkBaseFilter, GlobalLatencyIsTheLongestPathOfDeclaredLatencies)
{
    FloatProbe source(0, 1), two(1, 1), three(1, 1), seven(1, 1), join(2, 1);
    two.SetLatency(2);
    three.SetLatency(3);
    seven.SetLatency(7);
    join.SetLatency(1);

    // No rates are set yet; they are equal on both sides, so connecting succeeds, and the latency
    // question needs none.
    two.SetInputPort(0, &source, 0);
    three.SetInputPort(0, &two, 0);
    EXPECT_EQ(three.GetLatency(), 3);
    // Own latency plus that of the path above: 3 + 2 + 0.
    EXPECT_EQ(three.GetGlobalLatency(), 5);

    seven.SetInputPort(0, &source, 0);
    join.SetInputPort(0, &two, 0);
    join.SetInputPort(1, &seven, 0);
    // The path through two gives 1 + 2 = 3 and the one through seven 1 + 7 = 8; the larger counts,
    // the two are not added.
    EXPECT_EQ(join.GetGlobalLatency(), 8);

    // An optional port lets a pass through, not the latency question.
    FloatProbe lonely(2, 1);
    lonely.SetInputSamplingRate(44100);
    source.SetInputSamplingRate(44100);
    lonely.SetInputPort(0, &source, 0);
    lonely.AllowUnconnectedInput(1);
    EXPECT_NO_THROW(lonely.Process(8));
    EXPECT_EQ(lonely.passes, 1);
    EXPECT_EQ(AtkMessageOf([&] { lonely.GetGlobalLatency(); }), "Input port 1 is not connected");
}

TEST(AtkBaseFilter, APipelineRunsItsSinksInOrderAtTheirOwnRates)
{
    FloatProbe source(0, 1), slow(1, 1), fast(1, 1);
    source.SetInputSamplingRate(44100);
    slow.SetInputSamplingRate(44100);
    fast.SetInputSamplingRate(44100);
    // Doubling the output rate leaves fast's input at 44100, so its 256 samples need 128 from the
    // source. Slow needs 128 as well, which lets both share one source block.
    fast.SetOutputSamplingRate(88200);
    slow.SetInputPort(0, &source, 0);
    fast.SetInputPort(0, &source, 0);

    ATK::PipelineGlobalSinkFilter pipeline;
    pipeline.SetInputSamplingRate(44100);
    EXPECT_EQ(pipeline.GetTypeIndex(), 0);
    pipeline.SetParallel(true); // stored only
    pipeline.AddFilter(&slow);
    pipeline.AddFilter(&fast);
    for (int pass = 1; pass <= 2; ++pass)
    {
        pipeline.Process(128);
        EXPECT_EQ(slow.lastCount, 128u);
        // 128 x 88200 / 44100, from the sink's output rate over the pipeline's input rate.
        EXPECT_EQ(fast.lastCount, 256u);
        EXPECT_EQ(source.passes, pass); // shared by both sinks, run once
        EXPECT_EQ(slow.passes, pass);
        EXPECT_EQ(fast.passes, pass);
    }

    pipeline.RemoveFilter(&slow);
    // The removed sink stays at two passes, while fast and the source behind it carry on.
    pipeline.Process(128);
    EXPECT_EQ(slow.passes, 2);
    EXPECT_EQ(fast.passes, 3);
    EXPECT_THROW(pipeline.RemoveFilter(&slow), ATK::RuntimeError);
}

// The pipeline scales its sinks' counts by its own input rate: without one it
// raises instead of dividing by zero.
TEST(AtkBaseFilter, APipelineWithoutInputRateRaises)
{
    FloatProbe sink(0, 1);
    sink.SetInputSamplingRate(44100);
    ATK::PipelineGlobalSinkFilter pipeline;
    // With an output rate present, the missing input rate alone must cause the error, which reuses
    // the output-rate text.
    pipeline.SetOutputSamplingRate(44100);
    pipeline.AddFilter(&sink);
    const std::string message =
        "Output sampling rate is 0, must be non 0 to compute the needed size for filters processing";
    EXPECT_EQ(AtkMessageOf([&] { pipeline.Process(128); }), message);
    EXPECT_EQ(AtkMessageOf([&] { pipeline.DryRun(128); }), message);
    // Zero samples return before the rates are looked at, as for a single filter.
    EXPECT_EQ(AtkMessageOf([&] { pipeline.DryRun(0); }), "");
    EXPECT_EQ(sink.passes, 0);
}

TEST(AtkBaseFilter, OnlyAnExistingPortCanBeMadeOptional)
{
    FloatProbe sink(2, 1);
    // Two ports make 0 and 1 valid, so 2 is one past the end and -1 lies below the range.
    EXPECT_EQ(AtkMessageOf([&] { sink.AllowUnconnectedInput(2); }), "Input port doesn't exist for this filter");
    EXPECT_EQ(AtkMessageOf([&] { sink.AllowUnconnectedInput(-1); }), "Input port doesn't exist for this filter");
    EXPECT_EQ(AtkMessageOf([&] { sink.AllowUnconnectedInput(1); }), "");
}
