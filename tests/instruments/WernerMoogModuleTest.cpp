// The "WOOG Filter": the state-space ladder's gain for a constant, its
// bounded states at full feedback, its channel handling and the block
// granularity of its knobs.
#include "core/SignalBlock.h"
#include "instruments/filters/WernerMoogModule.h"
#include "tests/effects/EffectModuleTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// The knob value of a cutoff in Hz.
double CutoffValue(double hz)
{
    return std::log(hz / 20.0) / std::log(1000.0);
}

struct Woog
{
    explicit Woog(int rate = 44100) : apis(rate, 128), module(apis.proxy) { module.Prepare(true, rate, 128); }
    // Knob values on the table the audio reads.
    void Set(int i, double v)
    {
        apis.parent.edit[size_t(apis.parent.host) * 100 + size_t(i)].SetValue(v);
        apis.parent.Publish();
    }
    // One mono block of a constant; returns the last sample.
    float Mono(float x)
    {
        auto* mono = static_cast<SignalBlock::MonoArea*>(block.MakeCleared(SignalBlock::kMono));
        for (int i = 0; i < 128; ++i)
            mono->samples[i] = x;
        module.ProcessAudioFrame(block, nullptr);
        return block.Mono()->samples[127];
    }
    template <typename Left, typename Right>
    void Stereo(Left&& left, Right&& right, int b)
    {
        auto* stereo = static_cast<SignalBlock::StereoArea*>(block.MakeCleared(SignalBlock::kStereo));
        for (int i = 0; i < 128; ++i)
        {
            stereo->left[i] = left(b * 128 + i);
            stereo->right[i] = right(b * 128 + i);
        }
        module.ProcessAudioFrame(block, nullptr);
    }

    effecttest::Apis apis;
    WernerMoogModule module;
    SignalBlock block{128};
};
} // namespace

TEST(WernerMoogModule, KnobUnits)
{
    EXPECT_DOUBLE_EQ(WernerMoogModule::CutoffHz(0.0), 20.0);
    EXPECT_NEAR(WernerMoogModule::CutoffHz(1.0), 20000.0, 1e-9);
    EXPECT_DOUBLE_EQ(WernerMoogModule::Damping(0.0), 0.25);
    EXPECT_DOUBLE_EQ(WernerMoogModule::Damping(2.0), 1.25);
    EXPECT_DOUBLE_EQ(WernerMoogModule::DriveOf(0.0), 0.1);
    EXPECT_NEAR(WernerMoogModule::DriveOf(1.0), 10.0, 1e-12);
    Woog woog;
    EXPECT_EQ(woog.module.kind, 1);
    EXPECT_EQ(woog.module.Filter().Factor(), 2);
}

// Drive 0.1 keeps a small constant in tanh's linear region; with q = 0 and
// r = 1 the output settles within 0.1 % of the input up to 5 kHz, a little
// below it as the cutoff rises. (At the lowest cutoffs the slow states add
// up tanh's slight compression: a constant of 0.01 settles 0.24 % low at
// 100 Hz, so the constant here is 0.001.)
TEST(WernerMoogModule, AConstantSettlesWithinATenthOfAPercentUpTo5kHz)
{
    struct Case
    {
        double hz;
        double gain;     // expected settled gain
        double accuracy; // how closely it is expected
    };
    const Case cases[] = {
        {100.0, 1.0, 1e-3},
        {1000.0, 1.0, 1e-3},
        {2500.0, 1.0, 1e-3},
        {5000.0, 0.99946, 1e-4},
    };
    for (const Case& c : cases)
    {
        Woog woog;
        woog.Set(WernerMoogModule::kCutoff, CutoffValue(c.hz));
        woog.Set(WernerMoogModule::kFeedback, 0.0);
        woog.Set(WernerMoogModule::kDamping, 1.0);
        woog.Set(WernerMoogModule::kDrive, 0.0);
        float y = 0.0f;
        for (int b = 0; b < 400; ++b)
            y = woog.Mono(0.001f);
        EXPECT_NEAR(y / 0.001f, c.gain, c.accuracy) << c.hz;
        EXPECT_NEAR(y / 0.001f, 1.0, 1e-3) << c.hz;
        EXPECT_FLOAT_EQ(woog.module.Filter().Drive(), 0.1f);
        EXPECT_FLOAT_EQ(woog.module.Filter().Makeup(), 1.0f);
    }
}

// At q = 1 and r = 1 the ladder sits at its oscillation limit: the tanh on
// the first, third and fourth states keeps them within 1/drive.
TEST(WernerMoogModule, FullFeedbackKeepsThreeStatesWithinOneOverDrive)
{
    Woog woog;
    woog.Set(WernerMoogModule::kCutoff, CutoffValue(800.0));
    woog.Set(WernerMoogModule::kFeedback, 1.0);
    woog.Set(WernerMoogModule::kDamping, 1.0);
    woog.Set(WernerMoogModule::kDrive, 0.5);
    const float drive = static_cast<float>(WernerMoogModule::DriveOf(0.5));
    float largest = 0.0f;
    for (int b = 0; b < 300; ++b)
    {
        woog.Mono(b < 10 ? 2.0f : 0.0f);
        for (int s : {0, 2, 3})
        {
            const float x = woog.module.Filter().State()[s];
            ASSERT_TRUE(std::isfinite(x));
            ASSERT_LE(std::fabs(x), 1.0f / drive + 1e-6f) << b << " " << s;
            largest = std::max(largest, std::fabs(x));
        }
        for (int i = 0; i < 128; ++i)
            ASSERT_TRUE(std::isfinite(woog.block.Mono()->samples[i]));
    }
    // The loop is saturating, not idle.
    EXPECT_GT(largest, 0.5f / drive);
}

TEST(WernerMoogModule, RightOnlyStereoInputComesOutSilent)
{
    Woog woog;
    woog.Set(WernerMoogModule::kCutoff, 0.6);
    auto silent = [](int) { return 0.0f; };
    auto tone = [](int k) { return 0.7f * static_cast<float>(std::sin(0.03 * k)); };
    for (int b = 0; b < 30; ++b)
    {
        woog.Stereo(silent, tone, b);
        ASSERT_EQ(woog.block.kind, SignalBlock::kStereo);
        for (int i = 0; i < 128; ++i)
        {
            ASSERT_EQ(woog.block.Stereo()->left[i], 0.0f);
            ASSERT_EQ(woog.block.Stereo()->right[i], 0.0f);
        }
    }
    woog.Stereo(tone, silent, 30);
    double energy = 0.0;
    for (int i = 0; i < 128; ++i)
    {
        energy += woog.block.Stereo()->left[i] * woog.block.Stereo()->left[i];
        ASSERT_EQ(woog.block.Stereo()->right[i], woog.block.Stereo()->left[i]);
    }
    EXPECT_GT(energy, 0.0);
}

// The discrete system is made from the knobs at the start of each block: a
// cutoff turned after a block leaves that block as it was and acts on the
// whole of the next.
TEST(WernerMoogModule, AKnobChangeActsFromTheNextBlock)
{
    Woog kept, turned;
    for (Woog* w : {&kept, &turned})
    {
        w->Set(WernerMoogModule::kCutoff, 0.4);
        w->Set(WernerMoogModule::kDrive, 0.2);
    }
    auto input = [](int k) { return 0.5f * static_cast<float>(std::sin(0.02 * k) + 0.4 * std::sin(0.31 * k)); };
    std::vector<float> a, b;
    for (int block = 0; block < 5; ++block)
    {
        kept.Stereo(input, input, block);
        turned.Stereo(input, input, block);
        for (int i = 0; i < 128; ++i)
            ASSERT_EQ(kept.block.Stereo()->left[i], turned.block.Stereo()->left[i]);
    }
    const float gBefore = turned.module.Filter().G();
    turned.Set(WernerMoogModule::kCutoff, 0.9);
    kept.Stereo(input, input, 5);
    turned.Stereo(input, input, 5);
    EXPECT_NE(kept.block.Stereo()->left[0], turned.block.Stereo()->left[0]);
    EXPECT_NE(turned.module.Filter().G(), gBefore);
    const double w = M_PI * WernerMoogModule::CutoffHz(0.9) / (2.0 * 44100.0);
    EXPECT_NEAR(turned.module.Filter().G(), std::tan(w), 1e-5);
}
