/*
 * Checks the single-stage and two-stage FFT convolvers against direct time-domain convolution.
 * Most tests build an impulse response, pass it to Init, stream noise through in calls of varying
 * length and compare the output with a reference. Comparisons with the direct sum allow a small
 * tolerance, while two convolvers expected to do the same arithmetic must agree exactly. Other
 * tests cover how the response is split into segments and stages, what comes out when there is no
 * usable response, and how Reset, a repeated Init and CopyStateFrom treat the running state.
 */
#include "core/FFTConvolver.h"
#include "support/DirectConvolution.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace fftconvolver;
using tonvik::test::CallLengths;
using tonvik::test::DecayingImpulse;
using tonvik::test::DirectConvolution;
using tonvik::test::MaxError;
using tonvik::test::Noise;
using tonvik::test::RunStream;

namespace
{

// Float FFT convolution against the double direct sum, with outputs near 1.
constexpr double kTolerance = 2e-5;

// Joins the call lengths with underscores for failure messages, so {1, 7, 128} reads 1_7_128. The
// separator is left out while the string is still empty.
std::string PatternName(const std::vector<size_t>& pattern)
{
    std::string s;
    for (size_t n : pattern)
        s += (s.empty() ? "" : "_") + std::to_string(n);
    return s;
}

// Call lengths just below, at and just above a block of 128, then a long one. The last pattern
// mixes them and includes a call of length 0, which must not disturb the stream.
const std::vector<std::vector<size_t>> kPatterns = {
    {1}, {127}, {128}, {129}, {1000}, {1, 7, 128, 1000, 129, 0, 127, 333},
};
} // namespace

TEST(FFTConvolverTest, NextPowerOf2RoundsUpFromOne)
{
    // Zero maps to 1, and exact powers map to themselves instead of doubling: 128 stays 128, while
    // 8193 goes up to 16384.
    const std::pair<uint64_t, uint64_t> cases[] = {{0, 1},     {1, 1},     {2, 2},       {3, 4},
                                                   {127, 128}, {128, 128}, {8192, 8192}, {8193, 16384}};
    for (auto [in, out] : cases)
        EXPECT_EQ(NextPowerOf2(in), out) << in;
}

TEST(FFTConvolverTest, UnitImpulsePassesInputThroughForAnyCallLength)
{
    const std::vector<float> h{1.0f};
    const auto x = Noise(5000, 1);
    for (const auto& pattern : std::vector<std::vector<size_t>>{{1}, {7}, {128}, {1000}})
    {
        FFTConvolver c;
        ASSERT_TRUE(c.Init(128, h.data(), h.size()));
        // Output sample i must equal input sample i even when a call is shorter than the block of
        // 128. The convolver therefore cannot wait for a full block, as that would delay the
        // output.
        const auto y = RunStream(c, x, pattern);
        for (size_t i = 0; i < x.size(); ++i)
            ASSERT_NEAR(y[i], x[i], 1e-6) << "sample " << i << " calls " << PatternName(pattern);
    }
}

// Impulse responses shorter than, equal to and much longer than the block,
// driven by calls that do and do not divide it.
TEST(FFTConvolverTest, MatchesDirectConvolution)
{
    const auto x = Noise(9000, 2);
    for (size_t block : {16u, 128u})
        for (size_t length : {1u, 100u, 128u, 129u, 1000u, 5000u})
        {
            const auto h = DecayingImpulse(length, unsigned(length));
            const auto reference = DirectConvolution(x, h);
            for (const auto& pattern : kPatterns)
            {
                FFTConvolver c;
                ASSERT_TRUE(c.Init(block, h.data(), h.size()));
                // This is the length divided by the block size, rounded up: 129 samples in blocks
                // of 128 give (129 + 127) / 128 = 2 segments. It assumes the response does not end
                // in samples quiet enough to be dropped, since losing a whole segment would lower
                // the count.
                EXPECT_EQ(c.SegmentCount(), (length + c.BlockSize() - 1) / c.BlockSize());
                const auto y = RunStream(c, x, pattern);
                EXPECT_LT(MaxError(y, reference), kTolerance)
                    << "block " << block << " impulse " << length << " calls " << PatternName(pattern);
            }
        }
}

TEST(FFTConvolverTest, BlockSizeIsRoundedUpToAPowerOfTwo)
{
    const auto h = DecayingImpulse(700, 3);
    const auto x = Noise(3000, 4);
    FFTConvolver c;
    ASSERT_TRUE(c.Init(100, h.data(), h.size()));
    EXPECT_EQ(c.BlockSize(), 128u);
    // 700 samples fill five blocks of 128 and part of a sixth. With the requested size of 100
    // there would be seven.
    EXPECT_EQ(c.SegmentCount(), 6u);
    EXPECT_LT(MaxError(RunStream(c, x, {100}), DirectConvolution(x, h)), kTolerance);

    // Below the smallest transform the partitions grow; the result stays exact.
    FFTConvolver tiny;
    ASSERT_TRUE(tiny.Init(1, h.data(), h.size()));
    EXPECT_EQ(tiny.BlockSize(), 16u);
    EXPECT_LT(MaxError(RunStream(tiny, x, {1, 3}), DirectConvolution(x, h)), kTolerance);
}

TEST(FFTConvolverTest, SilentTrailingSamplesAreDropped)
{
    auto h = DecayingImpulse(300, 5);
    auto padded = h;
    // At full length the 400 samples would need four segments, while the original 300 need three,
    // so equal counts show that the tail was cut before partitioning.
    padded.insert(padded.end(), 100, 1e-7f);
    const auto x = Noise(2000, 6);
    FFTConvolver a, b;
    ASSERT_TRUE(a.Init(128, h.data(), h.size()));
    ASSERT_TRUE(b.Init(128, padded.data(), padded.size()));
    EXPECT_EQ(a.SegmentCount(), b.SegmentCount());
    // The outputs are compared without a tolerance, because after the cut both convolvers hold the
    // same response and run the same arithmetic.
    EXPECT_EQ(RunStream(a, x, {77}), RunStream(b, x, {77}));
}

TEST(FFTConvolverTest, EmptyOrFailedConvolverWritesZeros)
{
    const auto x = Noise(500, 7);
    const std::vector<float> zeros(x.size(), 0.0f);
    // Every sample lies below the silence threshold, so the whole response is dropped. Init still
    // succeeds, just as it does for a length of 0.
    const std::vector<float> quiet(300, 5e-7f);
    const auto h = DecayingImpulse(50, 8);

    FFTConvolver fresh;
    EXPECT_EQ(RunStream(fresh, x, {64}), zeros);

    FFTConvolver empty;
    EXPECT_TRUE(empty.Init(128, h.data(), 0));
    EXPECT_EQ(empty.SegmentCount(), 0u);
    EXPECT_EQ(RunStream(empty, x, {64}), zeros);

    FFTConvolver silent;
    EXPECT_TRUE(silent.Init(128, quiet.data(), quiet.size()));
    EXPECT_EQ(RunStream(silent, x, {64}), zeros);

    FFTConvolver zeroBlock;
    // A block size of 0 makes Init fail, unlike an empty response. Processing must still fill the
    // output with zeros, so a caller that goes on after the failure gets silence and not stale
    // buffer contents.
    EXPECT_FALSE(zeroBlock.Init(0, h.data(), h.size()));
    EXPECT_EQ(RunStream(zeroBlock, x, {64}), zeros);

    TwoStageFFTConvolver twoEmpty;
    EXPECT_TRUE(twoEmpty.Init(128, 1024, h.data(), 0));
    EXPECT_EQ(RunStream(twoEmpty, x, {64}), zeros);
    TwoStageFFTConvolver noHead, noTail;
    // Either block size being 0 is enough to make the two-stage Init fail.
    EXPECT_FALSE(noHead.Init(0, 1024, h.data(), h.size()));
    EXPECT_FALSE(noTail.Init(128, 0, h.data(), h.size()));
    EXPECT_EQ(RunStream(noHead, x, {64}), zeros);
    EXPECT_EQ(RunStream(noTail, x, {64}), zeros);
}

TEST(FFTConvolverTest, ZeroLengthCallWritesNothing)
{
    const auto h = DecayingImpulse(200, 9);
    FFTConvolver c;
    ASSERT_TRUE(c.Init(128, h.data(), h.size()));
    // The 7 is a marker that neither silence nor a passed-through input would produce, so any
    // write to the output shows up.
    float in = 1.0f, out = 7.0f;
    c.Process(&in, &out, 0);
    EXPECT_EQ(out, 7.0f);
}

TEST(FFTConvolverTest, ResetForgetsTheResponseAndInitStartsAFreshStream)
{
    const auto h = DecayingImpulse(1000, 10);
    const auto x = Noise(4000, 11);
    FFTConvolver c;
    ASSERT_TRUE(c.Init(128, h.data(), h.size()));
    // 777 = 6 * 128 + 9, so the stream stops nine samples into its seventh block.
    RunStream(c, Noise(777, 12), {100}); // leaves history and a half-filled block
    c.Reset();
    EXPECT_EQ(c.SegmentCount(), 0u);
    EXPECT_EQ(RunStream(c, x, {50}), std::vector<float>(x.size(), 0.0f));

    // Exact equality with a fresh convolver shows that neither the old history nor the old
    // position within the block survives.
    ASSERT_TRUE(c.Init(128, h.data(), h.size()));
    FFTConvolver fresh;
    ASSERT_TRUE(fresh.Init(128, h.data(), h.size()));
    EXPECT_EQ(RunStream(c, x, {129}), RunStream(fresh, x, {129}));

    TwoStageFFTConvolver two, twoFresh;
    ASSERT_TRUE(two.Init(128, 512, h.data(), h.size()));
    // 1500 samples stop inside both a head block (11 * 128 + 92) and a tail block (2 * 512 + 476),
    // so Reset has to clear partly filled buffers in either stage.
    RunStream(two, Noise(1500, 13), {99});
    two.Reset();
    EXPECT_EQ(two.HeadBlockSize(), 0u);
    EXPECT_EQ(RunStream(two, x, {50}), std::vector<float>(x.size(), 0.0f));
    ASSERT_TRUE(two.Init(128, 512, h.data(), h.size()));
    ASSERT_TRUE(twoFresh.Init(128, 512, h.data(), h.size()));
    EXPECT_EQ(RunStream(two, x, {129}), RunStream(twoFresh, x, {129}));
}

// The head, first-tail and tail stages appear at the response lengths where
// they start, and the sum stays the exact convolution over many tail blocks.
TEST(TwoStageFFTConvolverTest, StagesSplitAtTailBlocksAndSumToTheDirectConvolution)
{
    constexpr size_t head = 128, tail = 1024;
    struct Case
    {
        size_t length;
        bool firstTail, tailStage;
    };
    // The lengths sit on both sides of each limit. Up to one tail block the head covers
    // everything, the first-tail stage takes the second tail block of the response, and the tail
    // stage takes the rest: 1024 needs only the head, 1025 adds the first tail and 2049 adds the
    // tail.
    const Case cases[] = {{100, false, false},     {tail, false, false},       {tail + 1, true, false},
                          {2 * tail, true, false}, {2 * tail + 1, true, true}, {10 * tail + 37, true, true}};
    // The input is longer than the longest response, so every response sample contributes to some
    // of the output.
    const auto x = Noise(14 * tail + 11, 20);
    for (const auto& c : cases)
    {
        const auto h = DecayingImpulse(c.length, unsigned(c.length));
        const auto reference = DirectConvolution(x, h);
        for (const auto& pattern : kPatterns)
        {
            TwoStageFFTConvolver conv;
            ASSERT_TRUE(conv.Init(head, tail, h.data(), h.size()));
            EXPECT_EQ(conv.HasFirstTailStage(), c.firstTail) << c.length;
            EXPECT_EQ(conv.HasTailStage(), c.tailStage) << c.length;
            const auto y = RunStream(conv, x, pattern);
            EXPECT_LT(MaxError(y, reference), kTolerance)
                << "impulse " << c.length << " calls " << PatternName(pattern);
        }
    }
}

TEST(TwoStageFFTConvolverTest, BlockSizesMayComeInEitherOrder)
{
    // 20000 samples exceed two tail blocks of 8192, so all the stages take part. The smaller size
    // becomes the head whichever argument it comes in.
    const auto h = DecayingImpulse(20000, 21);
    const auto x = Noise(30000, 22);
    TwoStageFFTConvolver a, b;
    ASSERT_TRUE(a.Init(128, 8192, h.data(), h.size()));
    ASSERT_TRUE(b.Init(8192, 128, h.data(), h.size()));
    EXPECT_EQ(b.HeadBlockSize(), 128u);
    EXPECT_EQ(b.TailBlockSize(), 8192u);
    EXPECT_EQ(RunStream(a, x, {128}), RunStream(b, x, {128}));

    // Sizes that are no powers of two round up.
    TwoStageFFTConvolver c;
    ASSERT_TRUE(c.Init(100, 1000, h.data(), h.size()));
    EXPECT_EQ(c.HeadBlockSize(), 128u);
    EXPECT_EQ(c.TailBlockSize(), 1024u);
}

TEST(TwoStageFFTConvolverTest, LongResponseWithTheProcessorsPartitions)
{
    // The processor's arrangement: 128-sample head, 8192-sample tail, a 1 s
    // response at 48 kHz; checked against direct sums at spread-out samples.
    const auto h = DecayingImpulse(48000, 23);
    const auto x = Noise(70000, 24);
    TwoStageFFTConvolver c;
    ASSERT_TRUE(c.Init(128, 8192, h.data(), h.size()));
    const auto y = RunStream(c, x, {128, 1, 127, 129, 1000});
    // A full direct sum would need billions of products, so only every 997th sample is checked.
    // That step is odd and shares no factor with the block sizes, so the checks fall at varying
    // positions within a block.
    for (size_t i = 0; i < x.size(); i += 997)
        ASSERT_NEAR(y[i], tonvik::test::DirectConvolutionAt(x, h, i), kTolerance) << "sample " << i;
    // Output sample 8192 is the first that response sample 8192 can reach, through input sample 0.
    // An error of one sample in where the first-tail stage starts would show here.
    for (size_t i = 8190; i < 8195; ++i)
        ASSERT_NEAR(y[i], tonvik::test::DirectConvolutionAt(x, h, i), kTolerance) << "sample " << i;
    // The same check where the tail stage begins, at two tail blocks: 2 * 8192 = 16384.
    for (size_t i = 16382; i < 16387; ++i)
        ASSERT_NEAR(y[i], tonvik::test::DirectConvolutionAt(x, h, i), kTolerance) << "sample " << i;
}

// A convolver that takes over another's state continues exactly as the other.
TEST(TwoStageFFTConvolverTest, CopiedStateContinuesLikeTheOriginal)
{
    const auto h = DecayingImpulse(5 * 1024 + 9, 30);
    const auto x = Noise(7000, 31), other = Noise(3333, 32), z = Noise(9000, 33);
    TwoStageFFTConvolver a, b;
    ASSERT_TRUE(a.Init(128, 1024, h.data(), h.size()));
    ASSERT_TRUE(b.Init(128, 1024, h.data(), h.size()));
    // The two streams stop at different places, 7000 = 6 * 1024 + 856 and 3333 = 3 * 1024 + 261.
    // The copy must therefore carry over the position within the blocks as well as the sample
    // history.
    RunStream(a, x, {100});
    RunStream(b, other, {77});
    ASSERT_TRUE(b.CopyStateFrom(a));
    EXPECT_EQ(RunStream(b, z, {129, 1}), RunStream(a, z, {129, 1}));

    // Only alike convolvers exchange states.
    const auto shorter = DecayingImpulse(1500, 34);
    // Here c has the same block sizes as a but a shorter response, while d has the same response
    // but a larger tail block. Either difference must make the copy fail.
    TwoStageFFTConvolver c, d;
    ASSERT_TRUE(c.Init(128, 1024, shorter.data(), shorter.size()));
    ASSERT_TRUE(d.Init(128, 2048, h.data(), h.size()));
    EXPECT_FALSE(c.CopyStateFrom(a));
    EXPECT_FALSE(d.CopyStateFrom(a));
    // The single-stage convolver follows the same rule: the response is equal, but block sizes of
    // 128 and 256 split it differently.
    FFTConvolver e, f;
    ASSERT_TRUE(e.Init(128, h.data(), h.size()));
    ASSERT_TRUE(f.Init(256, h.data(), h.size()));
    EXPECT_FALSE(f.CopyStateFrom(e));
}
