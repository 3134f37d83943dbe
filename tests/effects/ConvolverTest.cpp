#include "effects/convolution/Convolver.h"
#include "support/AllocationCounter.h"
#include "support/DirectConvolution.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

using tonvik::test::CallLengths;
using tonvik::test::DecayingImpulse;
using tonvik::test::Noise;
using tonvik::test::RunStream;

// The background thread changes where the tail is computed, not what: the
// result is bit for bit that of the single-threaded convolver.
TEST(ConvolverTest, ThreadedTailGivesTheSameSamplesAsTheUnthreadedOne)
{
    const auto h = DecayingImpulse(9 * 1024 + 300, 1);
    const auto x = Noise(24 * 1024 + 17, 2);
    for (const std::vector<size_t>& pattern : {std::vector<size_t>{128}, {1, 127, 128, 129, 1000}})
    {
        fftconvolver::TwoStageFFTConvolver plain;
        Convolver threaded;
        EXPECT_TRUE(threaded.HasBackgroundThread());
        ASSERT_TRUE(plain.Init(128, 1024, h.data(), h.size()));
        ASSERT_TRUE(threaded.Init(128, 1024, h.data(), h.size()));
        ASSERT_TRUE(threaded.HasTailStage());
        EXPECT_EQ(RunStream(threaded, x, pattern), RunStream(plain, x, pattern));
    }
}

TEST(ConvolverTest, ReverbLengthResponseMatchesDirectSums)
{
    // 2 s at 48 kHz in the processor's partitions.
    const auto h = DecayingImpulse(96000, 3);
    const auto x = Noise(120000, 4);
    Convolver c;
    ASSERT_TRUE(c.Init(128, 8192, h.data(), h.size()));
    const auto y = RunStream(c, x, {128});
    for (size_t i = 0; i < x.size(); i += 4999)
        ASSERT_NEAR(y[i], tonvik::test::DirectConvolutionAt(x, h, i), 2e-5) << "sample " << i;
}

TEST(ConvolverTest, ProcessAllocatesNothingAcrossTailHandOvers)
{
    const auto h = DecayingImpulse(40000, 5);
    const auto x = Noise(128, 6);
    std::vector<float> y(128);
    Convolver c;
    ASSERT_TRUE(c.Init(128, 8192, h.data(), h.size()));
    for (int block = 0; block < 64 * 6; ++block) // six tail blocks
    {
        tonvik::test::ScopedAllocationCount count;
        c.Process(x.data(), y.data(), x.size());
        ASSERT_EQ(count.Allocations(), 0) << "block " << block;
    }
}

// Destroying a convolver right after a tail job was handed over (running or
// not yet picked up by the thread) joins the thread and returns promptly.
TEST(ConvolverTest, DestructionWithAPendingTailJobJoinsTheThread)
{
    const auto h = DecayingImpulse(3 * 1024, 7);
    const auto x = Noise(1024, 8);
    std::vector<float> y(x.size());
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 50; ++i)
    {
        auto c = std::make_unique<Convolver>();
        ASSERT_TRUE(c->Init(128, 1024, h.data(), h.size()));
        c->Process(x.data(), y.data(), x.size()); // the first hand-over happens here
        c.reset();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

    // Re-initialising with a job in flight waits for it first.
    Convolver c;
    ASSERT_TRUE(c.Init(128, 1024, h.data(), h.size()));
    c.Process(x.data(), y.data(), x.size());
    ASSERT_TRUE(c.Init(128, 1024, h.data(), h.size()));
    fftconvolver::TwoStageFFTConvolver plain;
    ASSERT_TRUE(plain.Init(128, 1024, h.data(), h.size()));
    const auto longer = Noise(5000, 9);
    EXPECT_EQ(RunStream(c, longer, {300}), RunStream(plain, longer, {300}));
}

// Taking over the state of a convolver whose tail job is in flight waits for
// that job; both then continue alike.
TEST(ConvolverTest, CopiedStateIncludesTheBackgroundJobsResult)
{
    const auto h = DecayingImpulse(6 * 1024, 10);
    const auto x = Noise(3 * 1024, 11), other = Noise(2 * 1024 + 5, 12), z = Noise(8000, 13);
    Convolver a, b;
    ASSERT_TRUE(a.Init(128, 1024, h.data(), h.size()));
    ASSERT_TRUE(b.Init(128, 1024, h.data(), h.size()));
    RunStream(a, x, {128}); // ends exactly at a hand-over
    RunStream(b, other, {128});
    ASSERT_TRUE(b.CopyStateFrom(a));
    EXPECT_EQ(RunStream(b, z, {128}), RunStream(a, z, {128}));
}
