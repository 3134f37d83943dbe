// The virtual-analogue ladder and the "VA Ladder" module: the six output
// mixes, the saturation, the cached coefficient update and the module's
// channel handling.
#include "core/SignalBlock.h"
#include "instruments/filters/VALadderFilter.h"
#include "instruments/filters/VALadderModule.h"
#include "tests/effects/EffectModuleTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kLadderRate = 44100.0;

VALadderFilter PlainLadder(int type, double resonance, double cutoff = 1000.0)
{
    VALadderFilter ladder;
    ladder.SetSampleRate(kLadderRate);
    ladder.filterType = type;
    ladder.cutoff = cutoff;
    ladder.SetResonance(resonance);
    ladder.UpdateCoefficients();
    return ladder;
}

// Amplitude of the settled response to a sine of frequency hz.
double SettledAmplitude(VALadderFilter& ladder, double hz)
{
    double peak = 0.0;
    for (int i = 0; i < 40000; ++i)
    {
        const double y = ladder.ProcessSample(std::sin(2.0 * M_PI * hz * i / kLadderRate));
        if (i >= 30000)
            peak = std::max(peak, std::fabs(y));
    }
    return peak;
}
} // namespace

TEST(VALadderFilter, WithoutFeedbackOrSaturationAConstantSettlesAtOne)
{
    VALadderFilter ladder = PlainLadder(VALadderFilter::kLowPass4, 0.0);
    EXPECT_EQ(ladder.k, 0.0);
    double y = 0.0;
    for (int i = 0; i < 20000; ++i)
        y = ladder.ProcessSample(1.0);
    EXPECT_NEAR(y, 1.0, 1e-9);
}

// Low-passes keep a constant and lose a tone near Nyquist; band- and
// high-passes lose the constant; the high-passes keep the high tone.
TEST(VALadderFilter, TheSixMixesShapeTheLadder)
{
    struct Case
    {
        int type;
        double dc;       // settled output for a constant 1
        bool passesHigh; // a 15 kHz tone keeps over half its level
    };
    const Case cases[] = {
        {VALadderFilter::kLowPass4, 1.0, false},  {VALadderFilter::kLowPass2, 1.0, false},
        {VALadderFilter::kBandPass4, 0.0, false}, {VALadderFilter::kBandPass2, 0.0, false},
        {VALadderFilter::kHighPass4, 0.0, true},  {VALadderFilter::kHighPass2, 0.0, true},
    };
    for (const Case& c : cases)
    {
        VALadderFilter ladder = PlainLadder(c.type, 0.0, 300.0);
        double y = 0.0;
        for (int i = 0; i < 40000; ++i)
            y = ladder.ProcessSample(1.0);
        EXPECT_NEAR(y, c.dc, 1e-6) << c.type;
        VALadderFilter fresh = PlainLadder(c.type, 0.0, 300.0);
        EXPECT_EQ(SettledAmplitude(fresh, 15000.0) > 0.5, c.passesHigh) << c.type;
    }
}

// The polynomial pre-warp puts the corner about pi times above the cutoff at
// low cutoffs: at 500 Hz the two-pole low-pass is near its corner at 1.6 kHz
// and the level at 500 Hz is almost whole.
TEST(VALadderFilter, TheCornerLiesAboutPiTimesAboveTheCutoff)
{
    VALadderFilter at500 = PlainLadder(VALadderFilter::kLowPass4, 0.0, 500.0);
    const double g = at500.stage1.alpha / (1.0 - at500.stage1.alpha);
    const float x = static_cast<float>(M_PI * 500.0 / kLadderRate);
    EXPECT_NEAR(g, x * (3.1415927f + 10.108047f * x * x + 55.787388f * x * x * x * x), 1e-6);
    EXPECT_NEAR(g, M_PI * M_PI * 500.0 / kLadderRate, 0.01 * g);
    VALadderFilter low = PlainLadder(VALadderFilter::kLowPass4, 0.0, 500.0);
    EXPECT_NEAR(SettledAmplitude(low, 500.0), std::pow(1.0 + 1.0 / (M_PI * M_PI), -2.0), 0.02);
    // One pole at its corner gives 1/sqrt(2), four give a quarter.
    VALadderFilter corner = PlainLadder(VALadderFilter::kLowPass4, 0.0, 500.0);
    EXPECT_NEAR(SettledAmplitude(corner, M_PI * 500.0), 0.25, 0.05);
}

TEST(VALadderFilter, ASecondUpdateWithTheSameCutoffChangesNothingUntilTheResonanceIsSet)
{
    VALadderFilter ladder = PlainLadder(VALadderFilter::kLowPass4, 0.1);
    const double alpha = ladder.stage1.alpha;
    EXPECT_DOUBLE_EQ(ladder.k, 0.388);
    // Marks that only a real update would overwrite.
    ladder.stage1.alpha = 0.123;
    ladder.k = 9.0;
    ladder.UpdateCoefficients();
    EXPECT_EQ(ladder.stage1.alpha, 0.123);
    EXPECT_EQ(ladder.k, 9.0);

    ladder.SetResonance(0.5);
    EXPECT_EQ(ladder.lastCutoff, -1.0);
    ladder.UpdateCoefficients();
    EXPECT_DOUBLE_EQ(ladder.stage1.alpha, alpha);
    EXPECT_DOUBLE_EQ(ladder.k, 1.94);

    // A resonance modulation updates every time, within the ladder's range.
    ladder.resonanceMod = 1.0;
    ladder.k = 9.0;
    ladder.UpdateCoefficients();
    EXPECT_DOUBLE_EQ(ladder.k, VALadderFilter::kMaxFeedback);
}

TEST(VALadderModule, ItsSettingsSaturateAtPlusMinusOne)
{
    effecttest::Apis apis;
    VALadderModule module(apis.proxy);
    module.Prepare(true, 44100, 128);
    EXPECT_DOUBLE_EQ(module.Ladder().k, 0.388);
    EXPECT_EQ(module.Ladder().filterType, VALadderFilter::kLowPass4);
    SignalBlock block(128);
    float high = 0.0f, low = 0.0f;
    for (int b = 0; b < 100; ++b)
    {
        auto* mono = static_cast<SignalBlock::MonoArea*>(block.MakeCleared(SignalBlock::kMono));
        for (int i = 0; i < 128; ++i)
            mono->samples[i] = 20.0f * static_cast<float>(std::sin(2.0 * M_PI * 100.0 * (b * 128 + i) / 44100.0));
        module.ProcessAudioFrame(block, nullptr);
        for (int i = 0; i < 128; ++i)
        {
            high = std::max(high, block.Mono()->samples[i]);
            low = std::min(low, block.Mono()->samples[i]);
        }
    }
    EXPECT_LE(high, 1.0f);
    EXPECT_GE(low, -1.0f);
    EXPECT_GT(high, 0.999f);
    EXPECT_LT(low, -0.999f);
}

TEST(VALadderModule, AStereoBlockSilentOnTheLeftComesOutSilent)
{
    effecttest::Apis apis;
    VALadderModule module(apis.proxy);
    module.Prepare(true, 48000, 128);
    SignalBlock block(128);
    OndrelFrame frame;
    for (int b = 0; b < 20; ++b)
    {
        auto* stereo = static_cast<SignalBlock::StereoArea*>(block.MakeCleared(SignalBlock::kStereo));
        for (int i = 0; i < 128; ++i)
            stereo->right[i] = 0.8f * static_cast<float>(std::sin(0.05 * (b * 128 + i)));
        EXPECT_EQ(module.ProcessAudioFrame(block, &frame), &frame);
        ASSERT_EQ(block.kind, SignalBlock::kStereo);
        for (int i = 0; i < 128; ++i)
        {
            ASSERT_EQ(block.Stereo()->left[i], 0.0f);
            ASSERT_EQ(block.Stereo()->right[i], 0.0f);
        }
    }
    // The left channel, filtered, goes to both sides.
    auto* stereo = static_cast<SignalBlock::StereoArea*>(block.MakeCleared(SignalBlock::kStereo));
    for (int i = 0; i < 128; ++i)
        stereo->left[i] = 0.5f;
    module.ProcessAudioFrame(block, &frame);
    EXPECT_GT(block.Stereo()->left[127], 0.0f);
    for (int i = 0; i < 128; ++i)
        ASSERT_EQ(block.Stereo()->right[i], block.Stereo()->left[i]);
}
