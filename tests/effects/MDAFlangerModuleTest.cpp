// "Flanger": the through-zero sweep over two rings with feedback, its knobs,
// its value texts, its packed state, records restored before a prepare, and
// an audio pass that allocates nothing.
#include "TimeEffectTestSupport.h"

#include "effects/MDAFlangerModule.h"

#include <cmath>
#include <vector>

using FlangerRig = timeeffecttest::EffectRig<MDAFlangerModule>;
using timeeffecttest::Packed;
using timeeffecttest::TestNoise;

namespace
{
// Test signals are functions of the running sample index, the shape that Run takes for each
// channel. This one ignores the index, so its level holds across block borders.
float ConstantOne(int)
{
    return 1.0f;
}
float NoInput(int)
{
    return 0.0f;
}
} // namespace

TEST(MDAFlangerModule, ItsConstructionSweepIsTheOneOfItsDefaults)
{
    // With both knobs at 0.5 the period is 10^(2 - 0.9) = 12.59 s, and crossing a phase span of 2
    // in that time at 44100 Hz takes a step of 2 / (12.59 x 44100) = 3.6e-6 per sample. The depth
    // of 125 samples is a quarter of the 500 that a full knob gives.
    const MDAFlangerModule::Sweep s = MDAFlangerModule::SweepFor(44100, 0.5, 0.5, 0.47);
    EXPECT_NEAR(s.step, 3.6e-6f, 0.01e-6f);
    EXPECT_FLOAT_EQ(s.depth, 125.0f);
    EXPECT_FLOAT_EQ(s.base, 0.0f);
    EXPECT_FLOAT_EQ(s.wetGain, 0.47f);
    EXPECT_FLOAT_EQ(s.dryGain, 0.53f);
    EXPECT_NEAR(s.feedbackGain, -0.4427f, 1e-6f);
    FlangerRig rig;
    for (int i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(rig.module->GetSetting(i), i == 2 ? 0.47f : 0.5f) << i;
}

// The feedback recirculates the delayed sample: a constant 1 settles at
// 0.5 - 0.5 / 1.4427 instead of cancelling.
TEST(MDAFlangerModule, HalfWetWithoutDepthSettlesAConstantAt0Point153)
{
    FlangerRig rig;
    rig.module->SetParameter(MDAFlangerModule::kDepth, 0.0);
    rig.module->SetParameter(MDAFlangerModule::kDryWet, 0.5);
    std::vector<float> left, right;
    rig.Run(4, ConstantOne, ConstantOne, left, right);
    // The delayed sample d feeds back with gain -0.4427, so at rest d = 1 - 0.4427 d, which gives
    // d = 0.6931. The output is 0.5 x 1 - 0.5 x 0.6931 = 0.1534.
    EXPECT_NEAR(left.back(), 0.5f - 0.5f / 1.4427f, 1e-4f);
    EXPECT_NEAR(left.back(), 0.153f, 1e-3f);
    EXPECT_EQ(left, right);
}

// Below 1/60 the sweep stops at phase 0: an impulse comes back depth samples
// later (the base delay is 0), and nothing in between.
TEST(MDAFlangerModule, ASlowRateFreezesTheSweepAtItsDeepestDelay)
{
    // 0.0166 lies just under 1/60 = 0.01667, so the pair covers the end of the knob and the edge
    // of the frozen range.
    for (const double rate : {0.0, 0.0166})
    {
        // Each rate needs its own rig: an echo left in the rings by the previous pass would break
        // the exact zeros checked below.
        FlangerRig rig;
        rig.module->SetParameter(MDAFlangerModule::kDepth, 1.0);
        rig.module->SetParameter(MDAFlangerModule::kRate, rate);
        rig.module->SetParameter(MDAFlangerModule::kDryWet, 0.5);
        std::vector<float> left, right;
        rig.Run(
            8, [](int k) { return k == 0 ? 1.0f : 0.0f; }, NoInput, left, right);
        EXPECT_EQ(rig.module->GetPhase(), 0.0f) << rate;
        EXPECT_FLOAT_EQ(left[0], 0.5f) << rate;
        for (int n = 1; n < 500; ++n)
            ASSERT_EQ(left[static_cast<size_t>(n)], 0.0f) << rate << " " << n;
        // The wet part is subtracted, hence the minus sign. This first echo is the impulse itself
        // at the wet gain of 0.5; the feedback gain shows only in later ones.
        EXPECT_FLOAT_EQ(left[500], -0.5f) << rate;
    }
    FlangerRig moving;
    // Just above the threshold the period is about 93 s, so the phase moves by only about 1.2e-4
    // in these 256 samples. That is why the check is for any value but 0.
    moving.module->SetParameter(MDAFlangerModule::kRate, 1.0 / 60.0 + 1e-3);
    std::vector<float> left, right;
    moving.Run(2, NoInput, NoInput, left, right);
    EXPECT_NE(moving.module->GetPhase(), 0.0f);
}

// DEPTH 1 sweeps between 0 and 500 samples at every rate; RATE sets the
// period 10^(2 - 1.8 v) seconds.
TEST(MDAFlangerModule, FullDepthSweeps0To500SamplesWhateverTheRate)
{
    for (const int rate : {22050, 44100, 48000, 96000})
        for (const double v : {0.1, 0.5, 1.0})
        {
            const MDAFlangerModule::Sweep s = MDAFlangerModule::SweepFor(rate, 1.0, v, 0.5);
            EXPECT_FLOAT_EQ(s.base, 0.0f);
            EXPECT_FLOAT_EQ(s.depth + s.base, 500.0f);
            // The phase covers a span of 2 per sweep, so the period is 2 / (step x rate) seconds.
            // For a knob at 1.0 that is 10^0.2 = 1.58 s at every sample rate, while the depth
            // stays a number of samples.
            const double period = 2.0 / (static_cast<double>(s.step) * rate);
            EXPECT_NEAR(period, std::pow(10.0, 2.0 - 1.8 * v), 1e-3 * period) << rate << " " << v;
        }
}

TEST(MDAFlangerModule, AMonoBlockGivesTwoEqualChannelsAndNoNoteFrame)
{
    FlangerRig rig;
    SignalBlock block(128);
    block.Reserve();
    OndrelFrame frame;
    for (int b = 0; b < 10; ++b)
    {
        // The block has to be made mono again on every pass, because the module turns the same
        // block into a stereo one.
        auto* mono = static_cast<SignalBlock::MonoArea*>(block.MakeCleared(SignalBlock::kMono));
        for (int k = 0; k < 128; ++k)
            mono->samples[k] = TestNoise(b * 128 + k);
        EXPECT_EQ(rig.module->ProcessAudioFrame(block, &frame), nullptr);
        // This must stop the test on failure, since the loop below reads the block through its
        // stereo layout.
        ASSERT_EQ(block.kind, SignalBlock::kStereo);
        for (int k = 0; k < 128; ++k)
            ASSERT_EQ(block.Stereo()->left[k], block.Stereo()->right[k]) << k;
    }
}

// After a silent block whose last delayed left sample fell below 1e-10 the
// feedback memory of both channels starts again from 0, even when the right
// one is larger; a block that leaves more keeps it.
TEST(MDAFlangerModule, AfterASilentBlockTheFeedbackMemoryRestartsAt0)
{
    FlangerRig rig;
    rig.module->SetParameter(MDAFlangerModule::kDepth, 0.0);
    // The right channel runs 1000 times louder than the left, so its feedback memory stays 1000
    // times larger throughout the decay.
    const auto loud = [](int) { return 1000.0f; };
    std::vector<float> left, right;
    rig.Run(2, ConstantOne, loud, left, right);
    rig.Run(1, NoInput, NoInput, left, right, 16); // 0.693 x 0.4427^16: above 1e-10
    EXPECT_GT(std::fabs(rig.module->GetLastLeft()), 1e-10f);
    rig.Run(1, NoInput, NoInput, left, right, 32); // a further 0.4427^32: below
    EXPECT_EQ(rig.module->GetLastLeft(), 0.0f);
    // Decay alone would leave about 7e-15 here (693 x 0.4427^48), so an exact 0 shows that the
    // memory was reset.
    EXPECT_EQ(rig.module->GetLastRight(), 0.0f);
}

TEST(MDAFlangerModule, ItsValueTextsShowMillisecondsAndHertz)
{
    // The texts are static functions of the knob value, so they need neither a rig nor a sample
    // rate.
    EXPECT_EQ(MDAFlangerModule::DepthText(1.0), "20ms");
    EXPECT_EQ(MDAFlangerModule::DepthText(0.0), "1ms");
    EXPECT_EQ(MDAFlangerModule::RateText(1.0), "3 Hz");
    EXPECT_EQ(MDAFlangerModule::RateText(0.0), "0 Hz");
}

TEST(MDAFlangerModule, ThePackedStateSetsTheThreeValuesOnlyWhole)
{
    const float nan = std::nanf("");
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
        // The expected return value of ReceiveData. When it is false, the three values below are
        // the construction defaults.
        bool taken;
        float depth, rate, dryWet;
    };
    // The first float is the version, and only 1 is taken here. One bad value refuses the whole
    // record, even if the others are usable, whereas finite values out of range are clamped to 0
    // .. 1: 40 becomes 1 and -2 becomes 0.
    const Case cases[] = {
        {"three values", Packed({1.0f, 0.6f, 0.3f, 0.5f}), true, 0.6f, 0.3f, 0.5f},
        {"version 0", Packed({0.0f, 0.6f, 0.3f, 0.5f}), false, 0.5f, 0.5f, 0.47f},
        {"four values", Packed({1.0f, 0.6f, 0.3f, 0.5f, 0.1f}), false, 0.5f, 0.5f, 0.47f},
        {"a NaN value", Packed({1.0f, 0.6f, 0.3f, nan}), false, 0.5f, 0.5f, 0.47f},
        {"an infinite value", Packed({1.0f, INFINITY, 0.3f, 0.5f}), false, 0.5f, 0.5f, 0.47f},
        {"out of range", Packed({1.0f, 40.0f, -2.0f, 3.0f}), true, 1.0f, 0.0f, 1.0f},
    };
    for (const Case& c : cases)
    {
        FlangerRig rig;
        EXPECT_EQ(rig.module->ReceiveData(c.bytes.data(), static_cast<int32_t>(c.bytes.size())), c.taken) << c.what;
        EXPECT_FLOAT_EQ(rig.module->GetSetting(0), c.depth) << c.what;
        EXPECT_FLOAT_EQ(rig.module->GetSetting(1), c.rate) << c.what;
        EXPECT_FLOAT_EQ(rig.module->GetSetting(2), c.dryWet) << c.what;
        // The modulation record has to follow the setting, or the two would disagree about the
        // knob after a restore.
        EXPECT_FLOAT_EQ(rig.module->modulations[MDAFlangerModule::kDryWet].x1, c.dryWet) << c.what;
        std::vector<float> left, right;
        // Whether the record was taken or refused, the module must still play: finite output,
        // below 4 in magnitude.
        rig.Run(40, TestNoise, TestNoise, left, right);
        for (size_t n = 0; n < left.size(); ++n)
            ASSERT_TRUE(std::isfinite(left[n]) && std::fabs(left[n]) < 4.0f) << c.what << " " << n;
    }
}

TEST(MDAFlangerModule, RecordsRestoredBeforeAPrepareAreHeard)
{
    FlangerRig turned;
    turned.module->SetParameter(MDAFlangerModule::kDepth, 0.6);
    turned.module->SetParameter(MDAFlangerModule::kRate, 0.3);
    turned.module->SetParameter(MDAFlangerModule::kDryWet, 0.5);
    FlangerRig restored(44100, false);
    // These writes go straight to the modulation records and bypass SetParameter, so the Prepare
    // below has to carry them into the sweep.
    restored.module->modulations[MDAFlangerModule::kDepth].SetValue(0.6);
    restored.module->modulations[MDAFlangerModule::kRate].SetValue(0.3);
    restored.module->modulations[MDAFlangerModule::kDryWet].SetValue(0.5);
    restored.module->Prepare(false, 44100, 128);
    std::vector<float> l1, r1, l2, r2;
    turned.Run(30, TestNoise, TestNoise, l1, r1);
    restored.Run(30, TestNoise, TestNoise, l2, r2);
    // Exact equality is intended: a restored module must match from the first sample, with no
    // stretch played at the defaults.
    EXPECT_EQ(l1, l2);
    EXPECT_EQ(r1, r2);
}

TEST(MDAFlangerModule, BlocksAllocateNothingAfterTheFirst)
{
    FlangerRig rig;
    timeeffecttest::ExpectBlocksAllocateNothingAfterTheFirst(rig);
}

TEST(MDAFlangerModule, ThePanelHasThreeKnobsAndOneCableSocket)
{
    FlangerRig rig;
    // A value other than the default shows that the meter checked below follows the knob.
    rig.module->SetParameter(MDAFlangerModule::kDryWet, 0.3);
    for (int i = 0; i < 3; ++i)
        rig.module->DrawParameter(i, rig.module->parameterTextures[i], false);
    const size_t socketsBefore = timeeffecttest::PaintBodyCountingSocketsBefore(rig.apis, *rig.module);
    int drawn = 0;
    for (const Sprite& s : rig.apis.proxy.GetSprites())
        for (int i = 0; i < 3; ++i)
            if (s.texture == rig.module->parameterTextures[i])
            {
                ++drawn;
                // Only the dry/wet knob carries its value in the sprite's meter. Depth and rate
                // stand at 0.5 here, yet their meters read 0.
                EXPECT_FLOAT_EQ(s.meter, i == MDAFlangerModule::kDryWet ? 0.3f : 0.0f) << i;
            }
    EXPECT_EQ(drawn, 3);
    const std::vector<ConnectionRecord>& sockets = rig.apis.proxy.GetConnections();
    // Sockets are counted relative to those present before the body was painted. Stopping here on
    // a mismatch also keeps back() from being called on an empty list.
    ASSERT_EQ(sockets.size(), socketsBefore + 1);
    EXPECT_EQ(sockets.back().parameter, MDAFlangerModule::kDryWet);
}
