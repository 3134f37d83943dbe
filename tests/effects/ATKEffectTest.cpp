// The effect base under "Delay": dry 1 / wet 0 keeps the block while the
// units run on, unit sets for a new sample rate are built off the audio
// thread and taken up at a block start, and the chorus voices' noise skips.
#include "ATKDelayTestSupport.h"

#include "effects/ATKMonoChorus.h"
#include "effects/ATKMonoDelay.h"

#include <vector>

using delaytest::DelayRig;
using delaytest::ExpectEchoes;
using delaytest::FirstEcho;

// ProcessSignal with dry 1 and wet 0 leaves a stereo block as it was, and
// the lines still take the signal in: opened afterwards, they echo it.
TEST(ATKEffect, DryOneWetZeroKeepsTheBlockWhileTheUnitsAdvance)
{
    DelayRig rig;
    rig.Set(ATKDelayModule::kDelayTime, 0.0);
    rig.Set(ATKDelayModule::kFeedback, 0.0);
    rig.Set(ATKDelayModule::kSlapback, 1.0);
    rig.Impulse(1); // one block: the settings reach the lines, the impulse goes in
    SignalBlock block(128);
    for (int b = 0; b < 3; ++b)
    {
        auto* area = static_cast<SignalBlock::StereoArea*>(block.MakeCleared(SignalBlock::kStereo));
        for (int k = 0; k < 128; ++k)
            area->left[k] = area->right[k] = b == 0 && k == 5 ? 0.5f : 0.0f;
        const SignalBlock::StereoArea before = *area;
        rig.module->ProcessSignal(block, 1.0f, 0.0f);
        ASSERT_EQ(block.kind, SignalBlock::kStereo);
        for (int k = 0; k < 128; ++k)
        {
            ASSERT_EQ(block.Stereo()->left[k], before.left[k]) << k;
            ASSERT_EQ(block.Stereo()->right[k], before.right[k]) << k;
        }
    }
    // Blocks 4.. hear the impulse of block 0 and the 0.5 of block 1, frame 5.
    const std::vector<float> later = rig.Left(20, [](int) { return 0.0f; });
    EXPECT_FLOAT_EQ(later[2205 - 4 * 128], 1.0f);
    EXPECT_FLOAT_EQ(later[128 + 5 + 2205 - 4 * 128], 0.5f);
}

// A prepare at 48 kHz keeps the 44.1 kHz units running (their delay now
// 24,000 samples, within their line) until a set for 48 kHz is built off the
// audio thread; the next block takes it up, from silence.
TEST(ATKEffect, ARateChangeIsBuiltOffTheAudioThreadAndTakenUpAtABlockStart)
{
    DelayRig rig;
    const std::shared_ptr<ATKEffect::Units> first = rig.module->InstalledUnits();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->sampleRate, 44100);
    EXPECT_FALSE(rig.module->BuildWantedUnits());

    rig.module->Prepare(false, 48000, 128);
    EXPECT_EQ(rig.module->InstalledUnits(), first);
    ExpectEchoes(rig.Impulse(24000 + 1), 24000, {1.0f, 0.25f}, "old units at the new rate");

    EXPECT_TRUE(rig.module->BuildWantedUnits());
    EXPECT_FALSE(rig.module->BuildWantedUnits());
    const std::shared_ptr<ATKEffect::Units> second = rig.module->InstalledUnits();
    ASSERT_NE(second, first);
    EXPECT_EQ(second->sampleRate, 48000);
    EXPECT_EQ(static_cast<ATKMonoDelay&>(*second->left).GetLineSize(), 48100);
    EXPECT_FALSE(rig.module->HasRetiredUnits());
    ExpectEchoes(rig.Impulse(2 * 24000 + 1), 24000, {1.0f, 0.25f, 0.0625f}, "new units");
    // The audio thread let the old set go without freeing it.
    EXPECT_TRUE(rig.module->HasRetiredUnits());
    EXPECT_EQ(rig.module->InstalledUnits(), second);
}

// A module made before the engine had a rate builds its first set at the
// first prepare.
TEST(ATKEffect, AModuleMadeWithoutARateBuildsItsUnitsAtTheFirstPrepare)
{
    DelayRig rig(0);
    EXPECT_EQ(rig.module->InstalledUnits(), nullptr);
    const std::vector<float> silent = rig.Impulse(200);
    EXPECT_FLOAT_EQ(silent[0], 1.0f); // no units: the block passes as it is
    rig.module->Prepare(false, 44100, 128);
    ASSERT_NE(rig.module->InstalledUnits(), nullptr);
    EXPECT_EQ(rig.module->InstalledUnits()->sampleRate, 44100);
    ExpectEchoes(rig.Impulse(2 * 22050 + 1), 22050, {1.0f, 0.25f, 0.0625f}, "first prepare");
}

// A prepare at the rate of the set in use starts the echoes again from
// silence.
TEST(ATKEffect, APrepareAtTheSameRateSilencesTheLines)
{
    DelayRig rig;
    rig.Set(ATKDelayModule::kDelayTime, 0.0);
    rig.Impulse(128);
    rig.module->Prepare(false, 44100, 128);
    const std::vector<float> after = rig.Left(40, [](int) { return 0.0f; });
    EXPECT_EQ(FirstEcho(after), -1);
    EXPECT_EQ(after[0], 0.0f);
}

// Every chorus voice starts from the same seed and skips floor(100 sqrt(v))
// draws when it is built.
TEST(ATKEffect, ChorusVoicesStartTheirNoiseApart)
{
    struct Case
    {
        int32_t voice;
        int64_t skip;
    };
    for (const Case& c : {Case{0, 0}, Case{1, 100}, Case{2, 141}})
    {
        EXPECT_EQ(ATKMonoChorus::NoiseSkip(c.voice), c.skip);
        ATKMonoChorus unit(c.voice, 44100);
        unit.Build(44100);
        unit.noise.Process(64);
        ATK::WhiteNoiseGeneratorFilter<float> fresh;
        fresh.SetInputSamplingRate(44100);
        fresh.SetOutputSamplingRate(44100);
        if (c.skip > 0)
            fresh.Process(static_cast<size_t>(c.skip));
        fresh.Process(64);
        for (int k = 0; k < 64; ++k)
            ASSERT_EQ(unit.noise.GetOutputArray(0)[k], fresh.GetOutputArray(0)[k]) << "voice " << c.voice << ", " << k;
    }
    ATKMonoChorus a(0, 44100), b(2, 44100);
    a.Build(44100);
    b.Build(44100);
    a.noise.Process(142);
    b.noise.Process(1);
    EXPECT_EQ(a.noise.GetOutputArray(0)[141], b.noise.GetOutputArray(0)[0]);
}

// A chorus voice built as the construction leaves it delays by 20 +- 10
// samples: a steady input comes out steady once the line has filled.
TEST(ATKEffect, AChorusVoiceDelaysASteadySignalAndKeepsItsLevel)
{
    ATKMonoChorus unit(1, 44100);
    unit.Build(44100);
    unit.Prime();
    std::vector<float> in(128, 0.5f), out(128);
    for (int b = 0; b < 4; ++b)
        unit.Run(in.data(), out.data(), in.size());
    for (float v : out)
        ASSERT_NEAR(v, 0.5f, 1e-4f);
}
