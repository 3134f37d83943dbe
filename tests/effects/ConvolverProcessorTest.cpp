/*
 * Compares the convolver's output with a plain reference convolution, for one and two response
 * channels, equal and differing inputs, resampling, shaping and awkward block sizes. A test builds
 * a response with ImpulseBuffer, readies a processor with Prepared and feeds it through Stream,
 * which cuts the signal into blocks. The processor keeps its past between Stream calls, so
 * consecutive calls form one continuous signal unless a test prepares again. Expected values carry
 * the output gain: at most 1, lowered when the response's energy exceeds 1, then multiplied by
 * 44100 / device rate.
 */
#include "effects/convolution/ConvolverProcessor.h"
#include "support/AllocationCounter.h"
#include "support/DirectConvolution.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using tonvik::test::DecayingImpulse;
using tonvik::test::DirectConvolution;
using tonvik::test::Noise;

namespace
{
// An absolute limit on the difference between the float output and the reference.
constexpr double kTolerance = 2e-5;

// Channel 0 sets the length. A longer channel would be written past the end, and a shorter one
// would leave uninitialised samples, so callers pass channels of equal length. An empty list gives
// a buffer without channels.
juce::AudioBuffer<float> ImpulseBuffer(const std::vector<std::vector<float>>& channels)
{
    juce::AudioBuffer<float> buffer((int)channels.size(), channels.empty() ? 0 : (int)channels[0].size());
    for (size_t c = 0; c < channels.size(); ++c)
        for (size_t i = 0; i < channels[c].size(); ++i)
            buffer.setSample((int)c, (int)i, channels[c][i]);
    return buffer;
}

// The processor is given a pointer to the response, and callers keep that buffer in a variable
// that outlives it. Channel counts, rate and block size are set first because juce's prepareToPlay
// does not record them itself.
std::unique_ptr<ConvolverProcessor> Prepared(const juce::AudioBuffer<float>& impulse, int impulseRate, double rate,
                                             int block, int inputs = 2, int outputs = 2)
{
    auto p = std::make_unique<ConvolverProcessor>(&impulse, impulseRate);
    p->setPlayConfigDetails(inputs, outputs, rate, block);
    p->prepareToPlay(rate, block);
    return p;
}

// Streams left/right through the processor in blocks; returns the two outputs.
std::vector<std::vector<float>> Stream(ConvolverProcessor& p, const std::vector<float>& left,
                                       const std::vector<float>& right, int block, int channels = 2)
{
    // The second output stays zero when only one channel is streamed. With two, right must be at
    // least as long as left, whose length drives the loop.
    std::vector<std::vector<float>> out(2, std::vector<float>(left.size(), 0.0f));
    juce::AudioBuffer<float> buffer(channels, block);
    juce::MidiBuffer midi;
    for (size_t start = 0; start < left.size(); start += (size_t)block)
    {
        const int n = (int)std::min<size_t>((size_t)block, left.size() - start);
        // The last block may be shorter: 6000 samples in blocks of 128 end with one of 112. The
        // final argument lets juce keep the memory it already has.
        buffer.setSize(channels, n, false, false, true);
        for (int k = 0; k < n; ++k)
        {
            // The block is processed in place, so both channels are refilled each time; otherwise
            // the previous output would be fed back in.
            buffer.setSample(0, k, left[start + (size_t)k]);
            if (channels > 1)
                buffer.setSample(1, k, right[start + (size_t)k]);
        }
        p.processBlock(buffer, midi);
        for (int c = 0; c < std::min(channels, 2); ++c)
            for (int k = 0; k < n; ++k)
                out[(size_t)c][start + (size_t)k] = buffer.getSample(c, k);
    }
    return out;
}

std::vector<double> Scaled(std::vector<double> v, double gain)
{
    for (auto& s : v)
        s *= gain;
    return v;
}

double Energy(const std::vector<float>& h)
{
    double e = 0.0;
    for (float s : h)
        e += (double)s * s;
    return e;
}
} // namespace

TEST(ConvolverProcessorTest, NameBlockSizesAndNoState)
{
    const auto impulse = ImpulseBuffer({DecayingImpulse(300, 1)});
    // A block of 100 leads to a head block of 128, the next power of two. The two convolvers
    // counted below serve one side each.
    auto p = Prepared(impulse, 48000, 48000.0, 100);
    EXPECT_EQ(p->getName(), juce::String("Convolver"));
    EXPECT_EQ(p->GetHeadBlockSize(), 128u);
    EXPECT_EQ(p->GetTailBlockSize(), 8192u);
    EXPECT_EQ(p->GetConvolverCount(), 2);
    EXPECT_EQ(p->getNumPrograms(), 0);
    EXPECT_FALSE(p->hasEditor());
}

// One impulse channel: left and right are convolved separately with it.
TEST(ConvolverProcessorTest, OneChannelImpulseConvolvesEachSide)
{
    const auto h = DecayingImpulse(3000, 2);
    const auto impulse = ImpulseBuffer({h});
    auto p = Prepared(impulse, 48000, 48000.0, 128);
    EXPECT_EQ(p->GetImpulseMode(), 1);
    // 44100 / 48000 = 0.91875. The factor applies even though response and device share the same
    // rate.
    const float gain = (float)(1.0f * (44100.0 / 48000.0)); // unit energy: g = 1
    EXPECT_FLOAT_EQ(p->GetOutputGain(), gain);

    // Twice the length of the response, so its whole tail is heard, and different noise on each
    // side so that crossed channels would show.
    const auto left = Noise(6000, 3), right = Noise(6000, 4);
    const auto out = Stream(*p, left, right, 128);
    EXPECT_FALSE(p->GetChannelsIdentical());
    EXPECT_LT(tonvik::test::MaxError(out[0], Scaled(DirectConvolution(left, h), gain)), kTolerance);
    EXPECT_LT(tonvik::test::MaxError(out[1], Scaled(DirectConvolution(right, h), gain)), kTolerance);
}

// Two impulse channels: each output is the mono mix through its own channel;
// a third channel is ignored.
TEST(ConvolverProcessorTest, TwoAndThreeChannelImpulsesConvolveTheMonoMix)
{
    const auto h0 = DecayingImpulse(2000, 5), h1 = DecayingImpulse(2500, 6), h2 = DecayingImpulse(100, 7);
    const auto left = Noise(5000, 8), right = Noise(5000, 9);
    std::vector<float> mix(left.size());
    for (size_t i = 0; i < mix.size(); ++i)
        mix[i] = (left[i] + right[i]) * 0.5f;
    for (int channels : {2, 3})
    {
        std::vector<std::vector<float>> hs{h0, h1, h2};
        hs.resize((size_t)channels);
        // Padded to the longest channel because ImpulseBuffer needs equal lengths. Trailing zeros
        // do not change a convolution, so the references below can use the unpadded responses.
        for (auto& h : hs)
            h.resize(2500, 0.0f);
        const auto impulse = ImpulseBuffer(hs);
        auto p = Prepared(impulse, 48000, 48000.0, 128);
        EXPECT_EQ(p->GetImpulseMode(), 2);
        // The same gain as with one channel: the energies of the channels are not added together,
        // or two of energy 1 would lower it.
        const float gain = (float)(44100.0 / 48000.0);
        const auto out = Stream(*p, left, right, 128);
        EXPECT_LT(tonvik::test::MaxError(out[0], Scaled(DirectConvolution(mix, h0), gain)), kTolerance) << channels;
        EXPECT_LT(tonvik::test::MaxError(out[1], Scaled(DirectConvolution(mix, h1), gain)), kTolerance) << channels;
    }
}

TEST(ConvolverProcessorTest, IdenticalInputsConvolveOnceUntilTheyDiffer)
{
    const auto h = DecayingImpulse(500, 10);
    const auto impulse = ImpulseBuffer({h});
    auto p = Prepared(impulse, 48000, 48000.0, 128);

    // Two silent channels do not set the flag.
    const std::vector<float> silence(128, 0.0f);
    Stream(*p, silence, silence, 128);
    EXPECT_FALSE(p->GetChannelsIdentical());

    const auto same = Noise(128, 11);
    auto out = Stream(*p, same, same, 128);
    EXPECT_TRUE(p->GetChannelsIdentical());
    // Compared without tolerance: both sides have had the same input since the start.
    EXPECT_EQ(out[0], out[1]);

    // Silent equal channels keep it set; one differing sample clears it at once.
    Stream(*p, silence, silence, 128);
    EXPECT_TRUE(p->GetChannelsIdentical());
    auto other = same;
    // The change sits in the middle of the block, so looking at the first or last sample alone
    // would miss it.
    other[77] += 0.5f;
    Stream(*p, same, other, 128);
    EXPECT_FALSE(p->GetChannelsIdentical());

    // A NaN counts as a difference.
    out = Stream(*p, same, same, 128);
    ASSERT_TRUE(p->GetChannelsIdentical());
    // Both sides hold the same NaN, but NaN never compares equal to itself, so the block counts as
    // different. This case comes last because a NaN can spread through the outputs that follow.
    auto withNaN = same;
    withNaN[3] = std::nanf("");
    Stream(*p, withNaN, withNaN, 128);
    EXPECT_FALSE(p->GetChannelsIdentical());
}

TEST(ConvolverProcessorTest, OneInputChannelFeedsOnlyTheFirstOutput)
{
    const auto h = DecayingImpulse(700, 12);
    const auto impulse = ImpulseBuffer({h});
    auto p = Prepared(impulse, 48000, 48000.0, 128, 1, 2);
    ASSERT_EQ(p->getMainBusNumInputChannels(), 1);
    // Stream still passes a buffer of two channels. The noise in the second is no input and must
    // be overwritten with exact zeros, not left in the output.
    const auto left = Noise(2000, 13), right = Noise(2000, 14);
    const auto out = Stream(*p, left, right, 128);
    const float gain = (float)(44100.0 / 48000.0);
    EXPECT_LT(tonvik::test::MaxError(out[0], Scaled(DirectConvolution(left, h), gain)), kTolerance);
    EXPECT_EQ(out[1], std::vector<float>(left.size(), 0.0f));
}

TEST(ConvolverProcessorTest, EnergyAboveOneIsNormalised)
{
    struct Case
    {
        float sample;
        float gain;
    };
    // A single sample of 2 has energy 4, so the gain is 1 / 2. A sample of 0.5 has energy 0.25,
    // where the same formula would give 2, but the gain stops at 1.
    for (auto c : {Case{2.0f, 0.5f}, Case{0.5f, 1.0f}})
    {
        const auto impulse = ImpulseBuffer({{c.sample}});
        // At a device rate of 44100 the rate factor is 1, which leaves the energy gain alone.
        auto p = Prepared(impulse, 44100, 44100.0, 128);
        EXPECT_FLOAT_EQ(p->GetOutputGain(), c.gain) << c.sample;
        const auto x = Noise(300, 15);
        const auto out = Stream(*p, x, x, 128);
        for (size_t i = 0; i < x.size(); ++i)
            ASSERT_NEAR(out[0][i], x[i] * c.sample * c.gain, 1e-5) << i;
    }
}

// A 44.1 kHz impulse on a 48 kHz device is resampled to 48 kHz and gets the
// gain g x 44100 / 48000.
TEST(ConvolverProcessorTest, ImpulseIsResampledToTheDeviceRate)
{
    // A smooth 10 ms bump: its resampled form is the same curve on a finer grid.
    const int length = 441;
    std::vector<float> h((size_t)length);
    for (int i = 0; i < length; ++i)
        h[(size_t)i] = 0.05f * (float)std::sin(juce::MathConstants<double>::pi * i / length);
    // The energy is about 0.05 x 0.05 x 441 / 2 = 0.55. Being below 1, it leaves the expected gain
    // at the rate factor, 0.91875.
    ASSERT_LT(Energy(h), 1.0);
    const auto impulse = ImpulseBuffer({h});
    auto p = Prepared(impulse, 44100, 48000.0, 128);
    EXPECT_FLOAT_EQ(p->GetOutputGain(), 0.91875f);

    std::vector<float> click(1024, 0.0f);
    click[0] = 1.0f;
    const auto out = Stream(*p, click, click, 128);
    // The response lasts 10 ms = 480 samples at 48 kHz and follows the bump.
    for (int i = 0; i < 470; i += 10)
    {
        // Resampling turns 441 samples into 480, so the same curve now runs over i / 480. The gain
        // offsets the denser grid: 480 / 441 x 0.91875 = 1, which keeps the sum of the response.
        const double expected = 0.05 * std::sin(juce::MathConstants<double>::pi * i / 480.0) * 0.91875;
        EXPECT_NEAR(out[0][(size_t)i], expected, 0.003) << i;
    }
    // Nothing is checked between 470 and 500, since the resampled end need not stop sharply at
    // 480.
    for (size_t i = 500; i < out[0].size(); ++i)
        ASSERT_NEAR(out[0][i], 0.0f, 1e-4) << i;
}

TEST(ConvolverProcessorTest, NoUsableImpulseOrRateGivesSilence)
{
    const auto h = DecayingImpulse(200, 16);
    const auto good = ImpulseBuffer({h});
    const juce::AudioBuffer<float> empty(1, 0);
    const auto x = Noise(512, 17);
    const std::vector<float> zeros(x.size(), 0.0f);

    struct Case
    {
        const juce::AudioBuffer<float>* impulse;
        int impulseRate;
        double rate;
    };
    // Each case spoils one thing only: no samples, a response rate of 999, a device rate of 4000,
    // or no response at all.
    for (auto c : {Case{&empty, 48000, 48000.0}, Case{&good, 999, 48000.0}, Case{&good, 48000, 4000.0},
                   Case{nullptr, 48000, 48000.0}})
    {
        auto p = Prepared(*(c.impulse != nullptr ? c.impulse : &empty), c.impulseRate, c.rate, 128);
        if (c.impulse == nullptr)
            p = std::make_unique<ConvolverProcessor>(nullptr, 48000), p->setPlayConfigDetails(2, 2, 48000.0, 128),
            p->prepareToPlay(48000.0, 128);
        EXPECT_EQ(p->GetConvolverCount(), 0);
        // Exact zeros are expected: without a convolver the input is muted, not passed through.
        const auto out = Stream(*p, x, x, 128);
        EXPECT_EQ(out[0], zeros);
        EXPECT_EQ(out[1], zeros);
    }
}

TEST(ConvolverProcessorTest, ReleasedOrOversizedBlocksStaySafe)
{
    const auto h = DecayingImpulse(1000, 18);
    const auto impulse = ImpulseBuffer({h});
    auto p = Prepared(impulse, 48000, 48000.0, 128);
    const auto left = Noise(3000, 19), right = Noise(3000, 20);
    // Blocks longer than prepared still give the exact result, without
    // allocating.
    {
        // Copies, because processing overwrites the samples in place. The juce buffer below only
        // refers to them.
        std::vector<float> l(left.begin(), left.begin() + 1000), r(right.begin(), right.begin() + 1000);
        float* channels[2] = {l.data(), r.data()};
        juce::AudioBuffer<float> block(channels, 2, 1000);
        juce::MidiBuffer midi;
        // A separate processor, made before counting starts. The one above stays unused, so the
        // exact comparison below still begins from silence.
        auto fresh = Prepared(impulse, 48000, 48000.0, 128);
        tonvik::test::ScopedAllocationCount count;
        fresh->processBlock(block, midi);
        EXPECT_EQ(count.Allocations(), 0);
    }
    // 1000 is 7 x 128 + 104, so the blocks do not line up with the prepared length and the
    // remainder has to carry over into the next call.
    const auto out = Stream(*p, left, right, 1000);
    const float gain = (float)(44100.0 / 48000.0);
    EXPECT_LT(tonvik::test::MaxError(out[1], Scaled(DirectConvolution(right, h), gain)), kTolerance);

    // Processing after the release must still work and give silence, not the dry signal.
    p->releaseResources();
    const auto after = Stream(*p, left, right, 128);
    EXPECT_EQ(after[0], std::vector<float>(left.size(), 0.0f));

    // Prepared again: a fresh stream.
    p->prepareToPlay(48000.0, 128);
    // The reference starts from silence, so anything left over from before the release would show
    // as an error.
    const auto again = Stream(*p, left, right, 128);
    EXPECT_LT(tonvik::test::MaxError(again[0], Scaled(DirectConvolution(left, h), gain)), kTolerance);
}

// The audio thread's call allocates nothing, also across tail-block
// boundaries where the background jobs are handed over.
TEST(ConvolverProcessorTest, ProcessBlockDoesNotAllocate)
{
    // Two seconds at 48 kHz, long enough to need many tail blocks of 8192. The 485-sample cabinet
    // below is the opposite case, shorter than a single one.
    const auto reverb = ImpulseBuffer({DecayingImpulse(96000, 21), DecayingImpulse(96000, 22)});
    const auto monoReverb = ImpulseBuffer({DecayingImpulse(96000, 21)});
    const auto cabinet = ImpulseBuffer({DecayingImpulse(485, 23)});
    for (const auto* impulse : {&reverb, &monoReverb, &cabinet})
    {
        auto p = Prepared(*impulse, 48000, 48000.0, 128);
        juce::AudioBuffer<float> buffer(2, 128);
        juce::MidiBuffer midi;
        const auto x = Noise(128, 24);
        // 400 x 128 = 51200 samples, which crosses six boundaries of 8192.
        for (int b = 0; b < 400; ++b)
        {
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom(c, 0, x.data(), 128);
            // Up to block 200 the inputs stay equal for 49 blocks, or 6272 samples, between
            // changes. After that every third block differs, so switching happens in quick
            // succession.
            if (b % 50 == 0 || (b > 200 && b % 3 == 0))
                buffer.setSample(1, 5, 0.25f); // equal inputs (one side skipped), then differing ones
            // A new count for each block, started once the input is in place, so that a failure
            // names the block that allocated.
            tonvik::test::ScopedAllocationCount count;
            p->processBlock(buffer, midi);
            ASSERT_EQ(count.Allocations(), 0) << "block " << b;
        }
    }
}

// Equal and differing inputs in turn, with a response long enough for all
// three stages: both outputs stay the exact convolution of their own input
// through every change (the second side neither loses its own past when the
// inputs become equal nor misses the shared stretch when they part).
TEST(ConvolverProcessorTest, SwitchingBetweenEqualAndDifferentInputsStaysExact)
{
    // The short response ends far inside one tail block of 8192; the long one reaches past two of
    // them, 16384 samples.
    for (size_t length : {size_t(485), size_t(20000)})
    {
        const auto h = DecayingImpulse(length, 30);
        const auto impulse = ImpulseBuffer({h});
        auto p = Prepared(impulse, 48000, 48000.0, 128);
        const float gain = (float)(44100.0 / 48000.0);

        // Segments (in samples): equal, different, equal (long enough to skip), different, equal (short), different.
        const size_t segments[] = {3000, 2000, length + 9000, 7000, 1000, 6000};
        std::vector<float> left, right;
        std::vector<size_t> changes;
        unsigned seed = 40;
        bool equal = true;
        for (size_t s : segments)
        {
            // Taken before the segment is appended, so it is the index of its first sample. The
            // first change after the start is at 3000 = 23 x 128 + 56, which puts equal and
            // differing samples in one block.
            changes.push_back(left.size());
            const auto a = Noise(s, seed++);
            // An equal segment uses up one seed and a differing one two, so no noise is repeated
            // and an old stretch cannot pass for a new one.
            const auto b = equal ? a : Noise(s, seed++);
            left.insert(left.end(), a.begin(), a.end());
            right.insert(right.end(), b.begin(), b.end());
            equal = !equal;
        }
        // A single call for all segments, so each change meets the past left by those before it.
        const auto out = Stream(*p, left, right, 128);

        // A direct sum costs up to the response's length for each sample, so only some are
        // checked: every 211th overall and every 13th in the 3000 after a change, where a lost
        // past would show first. Both steps are odd, so they drift through the positions within a
        // block.
        std::vector<size_t> checks;
        for (size_t i = 0; i < left.size(); i += 211)
            checks.push_back(i);
        for (size_t c : changes)
            for (size_t i = c; i < std::min(left.size(), c + 3000); i += 13)
                checks.push_back(i);
        for (size_t i : checks)
        {
            // The reference sums over the whole signal so far, including the parts from earlier
            // segments.
            ASSERT_NEAR(out[0][i], gain * tonvik::test::DirectConvolutionAt(left, h, i), kTolerance)
                << "left, response " << length << ", sample " << i;
            ASSERT_NEAR(out[1][i], gain * tonvik::test::DirectConvolutionAt(right, h, i), kTolerance)
                << "right, response " << length << ", sample " << i;
        }
    }
}

// The shaping settings, written out from their formulas: the gain comes from
// the unshaped response's energy, then the first quarter is faded in with
// (i / N)^attackShape, sample N is kept, the rest is faded out with
// ((1 - t) / (1 + d^2 t) + t (1 - t))^d, and the pre-delay puts
// floor(rate / 1000 x ms) zeros in front.
TEST(ConvolverProcessorTest, ShapingSettingsFollowTheirFormulas)
{
    const std::vector<float> h(200, 0.1f); // energy 2: g = 1 / sqrt (2)
    const auto impulse = ImpulseBuffer({h});
    auto p = Prepared(impulse, 44100, 44100.0, 128);
    // Set after preparing and without preparing again: the next blocks must already use the new
    // shape.
    p->SetAttackLength(0.25);
    p->SetAttackShape(2.0);
    p->SetDecayShape(1.5);
    p->SetPredelay(2.0);
    EXPECT_DOUBLE_EQ(p->GetAttackLength(), 0.25);
    EXPECT_DOUBLE_EQ(p->GetPredelay(), 2.0);
    // 100 x 2 x 0.1 x 0.1 = 2, the energy before shaping. The fades remove energy but must not
    // raise the gain.
    const float g = (float)(1.0 / std::sqrt(2.0 * (double)0.1f * (double)0.1f * 100.0));
    EXPECT_FLOAT_EQ(p->GetOutputGain(), g);

    std::vector<float> click(512, 0.0f);
    click[0] = 1.0f;
    const auto out = Stream(*p, click, click, 128);
    // 44.1 x 2 ms = 88.2 gives 88 zeros, a quarter of 200 gives 50 samples of fade-in, and 149
    // samples remain for the fade-out.
    const int delay = 88, n = 50, c = 200 - n - 1;
    const double d = 1.5;
    for (int k = 0; k < (int)out[0].size(); ++k)
    {
        double expected = 0.0;
        // Position within the response once the zeros are taken off: k = 113 is i = 25, where the
        // fade-in gives 0.1 x (25 / 50)^2 = 0.025.
        const int i = k - delay;
        if (i >= 0 && i < n)
            expected = 0.1 * std::pow((double)i / n, 2.0);
        else if (i == n)
            expected = 0.1;
        else if (i > n && i < 200)
        {
            // t is 0 right after the kept sample, where the factor is 1, and ends at 148 / 149, so
            // the last sample is small but not zero.
            const double t = (double)(i - n - 1) / c;
            expected = 0.1 * std::pow((1 - t) / (1 + d * d * t) + t * (1 - t), d);
        }
        ASSERT_NEAR(out[0][(size_t)k], expected * g, 1e-6) << k;
        ASSERT_NEAR(out[1][(size_t)k], out[0][(size_t)k], 1e-7) << k;
    }

    // Back to the defaults: the plain response, no delay.
    p->SetAttackLength(-3.0);
    // A negative length is held at 0.
    EXPECT_DOUBLE_EQ(p->GetAttackLength(), 0.0);
    // Anything to the power 0 is 1, so the fade-out disappears. The attack shape is still 2, but
    // with a length of 0 there is nothing left for it to fade.
    p->SetDecayShape(0.0);
    p->SetPredelay(0.0);
    // The earlier response ended at 88 + 200 = 288, well within its 512 samples, so none of it
    // runs into this stream.
    const auto plain = Stream(*p, click, click, 128);
    for (int k = 0; k < 256; ++k)
        ASSERT_NEAR(plain[0][(size_t)k], k < 200 ? 0.1f * g : 0.0f, 1e-6) << k;
}
