#include "AtkTestFilters.h"
#include "effects/atk/RuntimeError.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

using atktest::Probe;
using atktest::RawSource;

namespace
{
// Connects `sink` input 0 to `source` output 0, all at 44.1 kHz.
void ConnectAt44k(ATK::BaseFilter& source, ATK::BaseFilter& sink)
{
    source.SetInputSamplingRate(44100);
    sink.SetInputSamplingRate(44100);
    sink.SetInputPort(0, &source, 0);
}

// What a float and a double filter read from an integer source of type code
// `code` holding `raw`.
template <typename Int>
void ExpectScaledInputs(int code, Int raw, double scale)
{
    const double expected = static_cast<double>(raw) * scale;
    RawSource<Int> source({raw, Int(0)}, code);
    Probe<float> asFloat(1, 1);
    ConnectAt44k(source, asFloat);
    asFloat.Process(2);
    EXPECT_EQ(asFloat.inputSamples[0], static_cast<float>(expected)) << "code " << code;
    EXPECT_EQ(asFloat.inputSamples[1], 0.0f);

    Probe<double> asDouble(1, 1);
    ConnectAt44k(source, asDouble);
    asDouble.Process(2);
    EXPECT_EQ(asDouble.inputSamples[0], expected) << "code " << code;
}
} // namespace

TEST(AtkTypedBaseFilter, IntegerSourcesAreScaledToFullRange)
{
    ExpectScaledInputs<int16_t>(0, -16384, std::ldexp(1.0, -15));
    ExpectScaledInputs<int16_t>(0, 32767, std::ldexp(1.0, -15));
    ExpectScaledInputs<int32_t>(1, 1 << 30, std::ldexp(1.0, -31));
    ExpectScaledInputs<int32_t>(1, -2147483647 - 1, std::ldexp(1.0, -31));
    ExpectScaledInputs<int64_t>(2, int64_t(1) << 62, std::ldexp(1.0, -63));
    ExpectScaledInputs<int64_t>(2, -(int64_t(3) << 60), std::ldexp(1.0, -63));

    // -16384 is exactly -0.5, 1 << 62 exactly 0.5.
    RawSource<int16_t> half({-16384}, 0);
    Probe<double> sink(1, 1);
    ConnectAt44k(half, sink);
    sink.Process(1);
    EXPECT_EQ(sink.inputSamples[0], -0.5);
}

TEST(AtkTypedBaseFilter, FloatAndDoubleAreWidenedOrNarrowed)
{
    RawSource<float> floats({0.1f, -3.25f}, 3);
    Probe<double> wide(1, 1);
    ConnectAt44k(floats, wide);
    wide.Process(2);
    EXPECT_EQ(wide.inputSamples, (std::vector<double>{double(0.1f), -3.25}));

    RawSource<double> doubles({0.1, 1e-3}, 4);
    Probe<float> narrow(1, 1);
    ConnectAt44k(doubles, narrow);
    narrow.Process(2);
    EXPECT_EQ(narrow.inputSamples, (std::vector<float>{0.1f, 1e-3f}));

    // A source that reports a type it does not hold cannot be read.
    RawSource<float> liar({1.0f}, 4);
    Probe<double> sink(1, 1);
    ConnectAt44k(liar, sink);
    EXPECT_THROW(sink.Process(1), ATK::RuntimeError);
}

TEST(AtkTypedBaseFilter, ASameTypeSourceLendsItsArrayOnlyWithEnoughHistory)
{
    const struct
    {
        int64_t sourceOutputDelay, sinkInputDelay;
        bool direct;
    } cases[] = {{0, 0, true}, {0, 6, false}, {6, 6, true}, {8, 6, true}, {5, 6, false}};
    for (const auto& c : cases)
    {
        Probe<float> source(0, 1), sink(1, 1);
        source.SetOutputDelay(c.sourceOutputDelay);
        sink.SetInputDelay(c.sinkInputDelay);
        ConnectAt44k(source, sink);
        for (int pass = 0; pass < 2; ++pass)
        {
            sink.Process(32);
            EXPECT_EQ(sink.Input(0) == source.GetOutputArray(0), c.direct)
                << c.sourceOutputDelay << " / " << c.sinkInputDelay;
            EXPECT_EQ(sink.inputSamples[0], float(1 + 32 * pass));
            EXPECT_EQ(sink.inputSamples[31], float(32 + 32 * pass));
            ASSERT_EQ(sink.inputHistory.size(), size_t(c.sinkInputDelay));
            if (c.sinkInputDelay > 0)
            {
                EXPECT_EQ(sink.inputHistory.back(), float(32 * pass));
            }
        }
    }

    // Another type is always converted into the filter's own array.
    Probe<float> floats(0, 1);
    Probe<double> doubles(1, 1);
    ConnectAt44k(floats, doubles);
    doubles.Process(8);
    EXPECT_NE(static_cast<void*>(doubles.Input(0)), static_cast<void*>(floats.GetOutputArray(0)));
    EXPECT_EQ(doubles.inputSamples[7], 8.0);
}

// Input delay 3: the first block sees the default value there, every later one
// the last three inputs, whatever the block sizes (shorter than the delay too).
TEST(AtkTypedBaseFilter, TheInputHistoryHoldsTheLastInputsInFrontOfSampleZero)
{
    Probe<float> source(0, 1), sink(1, 1);
    sink.SetInputDelay(3);
    ConnectAt44k(source, sink);
    const struct
    {
        std::size_t count;
        std::vector<float> history;
    } blocks[] = {{4, {0, 0, 0}}, {5, {2, 3, 4}}, {2, {7, 8, 9}}, {10, {9, 10, 11}}, {1, {19, 20, 21}}};
    for (const auto& block : blocks)
    {
        sink.Process(block.count);
        EXPECT_EQ(sink.inputHistory, block.history) << "block of " << block.count;
    }
}

TEST(AtkTypedBaseFilter, AnUpsamplingFilterKeepsTheLastInputsWhenItsArrayGrows)
{
    Probe<float> source(0, 1), sink(1, 1);
    source.SetInputSamplingRate(44100);
    sink.SetInputSamplingRate(44100);
    sink.SetOutputSamplingRate(88200);
    sink.SetInputDelay(6);
    sink.SetInputPort(0, &source, 0);
    sink.Process(128);
    EXPECT_EQ(source.lastCount, 64u);
    sink.Process(256);
    EXPECT_EQ(source.lastCount, 128u);
    EXPECT_EQ(sink.inputHistory, (std::vector<float>{59, 60, 61, 62, 63, 64}));
    EXPECT_EQ(sink.inputSamples.front(), 65.0f);
}

TEST(AtkTypedBaseFilter, TheOutputHistoryHoldsTheLastOutputsAndStartsFromTheDefault)
{
    Probe<float> source(0, 1);
    source.SetInputSamplingRate(44100);
    source.SetOutputDelay(2);
    source.SetDefaultOutput(0, 0.5f);
    const struct
    {
        std::size_t count;
        std::vector<float> history;
    } blocks[] = {{3, {0.5f, 0.5f}}, {8, {2, 3}}, {1, {10, 11}}, {4, {11, 12}}};
    for (const auto& block : blocks)
    {
        source.Process(block.count);
        EXPECT_EQ(source.outputHistory, block.history) << "block of " << block.count;
    }

    // A rate change sets the filter up again: the history restarts.
    source.SetInputSamplingRate(48000);
    source.Process(4);
    EXPECT_EQ(source.outputHistory, (std::vector<float>{0.5f, 0.5f}));
}

TEST(AtkTypedBaseFilter, EveryArrayStartsOn32Bytes)
{
    Probe<float> floats(0, 2);
    Probe<double> doubles(1, 1);
    ConnectAt44k(floats, doubles);
    doubles.SetInputDelay(3);
    for (std::size_t count : {1, 7, 100, 33, 257})
    {
        doubles.Process(count);
        const auto address = [](const void* p) { return reinterpret_cast<std::uintptr_t>(p) % 32; };
        EXPECT_EQ(address(floats.GetOutputArray(0)), 0u);
        EXPECT_EQ(address(floats.GetOutputArray(1)), 0u);
        EXPECT_EQ(address(doubles.GetOutputArray(0)), 0u);
        EXPECT_EQ(address(doubles.Input(0) - 3), 0u);
    }
}

TEST(AtkTypedBaseFilter, SettingTheSamePortCountKeepsBindingsAnotherDropsThem)
{
    Probe<float> source(0, 1), sink(1, 1);
    ConnectAt44k(source, sink);
    sink.Process(16);
    ASSERT_EQ(sink.Input(0), source.GetOutputArray(0));

    sink.SetInputPortCount(1);
    {
        source.record = false;
        sink.record = false;
        tonvik::test::ScopedAllocationCount count;
        sink.Process(16);
        EXPECT_EQ(count.Allocations(), 0);
    }
    EXPECT_EQ(sink.Input(0), source.GetOutputArray(0));

    // Two ports: the connection of port 0 stays, its lent array does not.
    sink.SetInputPortCount(2);
    EXPECT_EQ(sink.GetInputPortCount(), 2);
    sink.AllowUnconnectedInput(1);
    sink.record = true;
    sink.Process(16);
    EXPECT_NE(sink.Input(0), source.GetOutputArray(0));
    EXPECT_EQ(sink.inputSamples[0], 33.0f);
}

TEST(AtkTypedBaseFilter, AnotherPortCountRestartsTheHistory)
{
    Probe<float> source(0, 1), sink(1, 1);
    sink.SetInputDelay(2);
    ConnectAt44k(source, sink);
    sink.Process(4);
    sink.Process(4);
    EXPECT_EQ(sink.inputHistory, (std::vector<float>{3, 4}));
    sink.SetInputPortCount(1);
    sink.Process(4);
    EXPECT_EQ(sink.inputHistory, (std::vector<float>{7, 8}));
    sink.SetInputPortCount(2);
    sink.AllowUnconnectedInput(1);
    sink.Process(4);
    EXPECT_EQ(sink.inputHistory, (std::vector<float>{0, 0}));
    EXPECT_EQ(sink.inputSamples.front(), 13.0f);
}

// A delay that grows keeps the latest samples right in front of sample 0:
// as many as the old array held (history and block), the default value before
// them.
TEST(AtkTypedBaseFilter, AGrownDelayKeepsTheLatestSamplesNextToSampleZero)
{
    Probe<float> source(0, 1), sink(1, 1);
    sink.SetInputDelay(2);
    ConnectAt44k(source, sink);
    sink.Process(4);
    sink.SetInputDelay(5);
    sink.Process(4);
    EXPECT_EQ(sink.inputHistory, (std::vector<float>{0, 1, 2, 3, 4}));
    EXPECT_EQ(sink.inputSamples, (std::vector<float>{5, 6, 7, 8}));

    Probe<float> counter(0, 1);
    counter.SetInputSamplingRate(44100);
    counter.SetDefaultOutput(0, 0.5f);
    counter.SetOutputDelay(1);
    counter.Process(1);
    counter.SetOutputDelay(4);
    counter.Process(2);
    EXPECT_EQ(counter.outputHistory, (std::vector<float>{0.5f, 0.5f, 0.5f, 1}));
    counter.SetOutputDelay(5);
    counter.Process(1);
    EXPECT_EQ(counter.outputHistory, (std::vector<float>{0.5f, 0.5f, 1, 2, 3}));
}

// A source whose output delay drops below the consumer's input delay stops
// lending its array: the consumer copies from then on, its history restarts
// from the default value, and the source's array is left as it was.
TEST(AtkTypedBaseFilter, ASourceThatStopsLendingKeepsItsArrayIntact)
{
    Probe<float> source(0, 1), sink(1, 1);
    source.SetOutputDelay(6);
    sink.SetInputDelay(6);
    ConnectAt44k(source, sink);
    sink.Process(8);
    sink.Process(8);
    ASSERT_EQ(sink.Input(0), source.GetOutputArray(0));
    EXPECT_EQ(sink.inputHistory, (std::vector<float>{3, 4, 5, 6, 7, 8}));

    source.SetOutputDelay(0);
    sink.Process(8);
    EXPECT_NE(sink.Input(0), source.GetOutputArray(0));
    EXPECT_EQ(sink.inputHistory, std::vector<float>(6, 0.0f));
    EXPECT_EQ(sink.inputSamples, (std::vector<float>{17, 18, 19, 20, 21, 22, 23, 24}));
    const float* lent = source.GetOutputArray(0);
    EXPECT_EQ(std::vector<float>(lent - 6, lent + 8),
              (std::vector<float>{3, 4, 5, 6, 7, 8, 17, 18, 19, 20, 21, 22, 23, 24}));
    sink.Process(8);
    EXPECT_EQ(sink.inputHistory, (std::vector<float>{19, 20, 21, 22, 23, 24}));
}

// A connection that raises for unequal rates is in place all the same, and so
// is the new source's array: once the rates agree, the sink reads the new
// source, never the one connected before.
TEST(AtkTypedBaseFilter, AConnectionThatRaisesStillReadsTheNewSource)
{
    Probe<float> before(0, 1), after(0, 1), sink(1, 1);
    ConnectAt44k(before, sink);
    sink.Process(4);
    EXPECT_EQ(sink.inputSamples, (std::vector<float>{1, 2, 3, 4}));

    after.SetInputSamplingRate(48000);
    after.Process(100);
    EXPECT_THROW(sink.SetInputPort(0, &after, 0), ATK::RuntimeError);
    after.SetInputSamplingRate(44100);
    after.SetOutputSamplingRate(44100);
    sink.Process(4);
    EXPECT_EQ(sink.inputSamples, (std::vector<float>{101, 102, 103, 104}));
    EXPECT_EQ(before.passes, 1);
}
