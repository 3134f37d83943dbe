// "Chorus": three wandering voices mixed into two outputs, its knobs, its
// value texts, its packed state, records restored before a prepare, and an
// audio pass that allocates nothing after its first block.
#include "TimeEffectTestSupport.h"

#include "effects/ATKChorusModule.h"
#include "effects/ATKMonoChorus.h"

#include <cmath>
#include <memory>
#include <vector>

using ChorusRig = timeeffecttest::EffectRig<ATKChorusModule>;
using timeeffecttest::Packed;
using timeeffecttest::TestNoise;

namespace
{
// The cast is unchecked and the pointer is dereferenced, so a set must be installed. The reference
// belongs to that set and should not be kept across a change of units.
const ATKChorusModule::ChorusUnits& UnitsOf(const ChorusRig& rig)
{
    return static_cast<const ATKChorusModule::ChorusUnits&>(*rig.module->InstalledUnits());
}

// Voice 0 is the left unit, 1 the centre and 2 the right; other indices would read past the array.
const ATKMonoChorus& ChorusVoice(const ATKChorusModule::ChorusUnits& set, int voice)
{
    const ATKMonoUnit* units[3] = {set.left.get(), set.centre.get(), set.right.get()};
    return static_cast<const ATKMonoChorus&>(*units[voice]);
}

// Offset and volume take the same base delay, in samples at 44100 Hz, as the module's own voices
// do.
void SetVoice(ATKMonoChorus& unit, int voice, float depth, float rate)
{
    unit.modulationScale.offset = unit.modulationScale.volume = ATKChorusModule::BaseDelaySamples(voice, 44100, depth);
    unit.lowpass.cutoff = ATKChorusModule::WanderCutoff(voice, rate);
}

// A voice made as the module makes its own (primed with the construction
// values), then given the settings.
std::unique_ptr<ATKMonoChorus> LoneVoice(int voice, float depth, float rate)
{
    auto unit = std::make_unique<ATKMonoChorus>(voice, 44100);
    unit->Build(44100);
    // The order matters: Prime runs while the voice holds depth 0.5 and rate 0.2, the module's
    // construction values, so what priming leaves behind matches a module whose knobs were turned
    // later.
    SetVoice(*unit, voice, 0.5f, 0.2f);
    unit->Prime();
    SetVoice(*unit, voice, depth, rate);
    return unit;
}
} // namespace

TEST(ATKChorusModule, ItsConstructionValuesGiveTheVoicesTheirDelaysAndWanderSpeeds)
{
    ChorusRig rig;
    std::vector<float> left, right;
    rig.Run(1, TestNoise, TestNoise, left, right);
    // In samples at 44100 Hz, so about 7.1, 10.5 and 13.5 ms. The delays grow from voice to voice
    // while the cutoffs fall.
    const float delays[3] = {314.69f, 463.05f, 593.49f};
    const float cutoffs[3] = {0.668f, 0.58f, 0.555f};
    for (int v = 0; v < 3; ++v)
    {
        const ATKMonoChorus& voice = ChorusVoice(UnitsOf(rig), v);
        EXPECT_EQ(voice.voiceIndex, v);
        EXPECT_NEAR(voice.modulationScale.offset, delays[v], 0.01f) << v;
        EXPECT_NEAR(voice.modulationScale.volume, delays[v], 0.01f) << v;
        EXPECT_NEAR(voice.lowpass.cutoff, cutoffs[v], 0.001f) << v;
    }
    EXPECT_FLOAT_EQ(rig.module->GetDryWetSetting(), 0.75f);
    EXPECT_FLOAT_EQ(rig.module->modulations[ATKChorusModule::kDepth].x1, 0.5f);
    EXPECT_FLOAT_EQ(rig.module->modulations[ATKChorusModule::kRate].x1, 0.2f);
    EXPECT_FLOAT_EQ(rig.module->modulations[ATKChorusModule::kDryWet].x1, 0.75f);
}

// DRY / WET 0 passes the input while the voices run on; 1 gives the voice
// means, checked against three voices run on their own.
TEST(ATKChorusModule, DryWetMixesTheInputWithTheVoiceMeans)
{
    ChorusRig dry, wet;
    dry.module->SetParameter(ATKChorusModule::kDryWet, 0.0);
    wet.module->SetParameter(ATKChorusModule::kDepth, 0.3);
    wet.module->SetParameter(ATKChorusModule::kRate, 0.9);
    wet.module->SetParameter(ATKChorusModule::kDryWet, 1.0);
    const auto inLeft = [](int k) { return TestNoise(k); };
    // The shift is far longer than the 5120 samples run, so the two channels carry different
    // stretches of noise and a swapped channel would show.
    const auto inRight = [](int k) { return TestNoise(k + 99991); };
    std::vector<float> dryLeft, dryRight, wetLeft, wetRight;
    dry.Run(40, inLeft, inRight, dryLeft, dryRight);
    wet.Run(40, inLeft, inRight, wetLeft, wetRight);

    // The voices keep state from block to block, so one set is used for the whole run and gets its
    // settings before the first block, like the wet rig.
    std::unique_ptr<ATKMonoChorus> voices[3];
    for (int v = 0; v < 3; ++v)
        voices[v] = LoneVoice(v, 0.3f, 0.9f);
    float peak = 0.0f;
    for (int b = 0; b < 40; ++b)
    {
        float l[128], r[128], a[128], c[128], m[128];
        for (int k = 0; k < 128; ++k)
        {
            l[k] = inLeft(b * 128 + k);
            r[k] = inRight(b * 128 + k);
        }
        // The left input feeds voices 0 and 1, the right input only voice 2; the centre voice then
        // goes into both outputs.
        voices[0]->Run(l, a, 128);
        voices[2]->Run(r, c, 128);
        voices[1]->Run(l, m, 128);
        for (int k = 0; k < 128; ++k)
        {
            const size_t n = static_cast<size_t>(b * 128 + k);
            // At 0 the input must come through bit for bit, while the wet mix below is allowed a
            // rounding difference.
            ASSERT_EQ(dryLeft[n], l[k]) << n;
            ASSERT_EQ(dryRight[n], r[k]) << n;
            ASSERT_NEAR(wetLeft[n], (a[k] + m[k]) / 2.0f, 1e-6f) << n;
            ASSERT_NEAR(wetRight[n], (m[k] + c[k]) / 2.0f, 1e-6f) << n;
            // Guards against a pass in which module and voices agree only because both are silent.
            peak = std::max(peak, std::fabs(wetLeft[n]));
        }
    }
    EXPECT_GT(peak, 0.1f) << "the voices gave nothing";
}

// The left output is made of the left input only; on the right the right
// input is heard dry and through the right voice.
TEST(ATKChorusModule, TheRightInputNeverReachesTheLeftOutput)
{
    ChorusRig rig;
    std::vector<float> left, right;
    // Only the right input carries sound, so an exact zero on the left also shows that the centre
    // voice does not hear it.
    rig.Run(
        40, [](int) { return 0.0f; }, TestNoise, left, right);
    float rightPeak = 0.0f;
    for (size_t n = 0; n < left.size(); ++n)
    {
        ASSERT_EQ(left[n], 0.0f) << n;
        // The default DRY / WET of 0.75 leaves 0.25 of the input dry; taking that away leaves what
        // the right voice adds.
        rightPeak = std::max(rightPeak, std::fabs(right[n] - 0.25f * TestNoise(static_cast<int>(n))));
    }
    EXPECT_GT(rightPeak, 0.05f) << "the right voice was not heard";
}

TEST(ATKChorusModule, AMonoBlockComesOutStereo)
{
    ChorusRig rig;
    SignalBlock block(128);
    block.Reserve();
    OndrelFrame frame;
    for (int b = 0; b < 10; ++b)
    {
        // Each block is made mono again, because processing turns it into a stereo one; otherwise
        // only the first pass would test mono input.
        auto* mono = static_cast<SignalBlock::MonoArea*>(block.MakeCleared(SignalBlock::kMono));
        for (int k = 0; k < 128; ++k)
            mono->samples[k] = TestNoise(b * 128 + k);
        EXPECT_EQ(rig.module->ProcessAudioFrame(block, &frame), &frame);
        ASSERT_EQ(block.kind, SignalBlock::kStereo);
    }
    // Looks at the last block only, samples 1152 to 1279. That is well past the longest base delay
    // of about 593 samples, so the voices have sound to give.
    float differs = 0.0f;
    for (int k = 0; k < 128; ++k)
        differs = std::max(differs, std::fabs(block.Stereo()->left[k] - block.Stereo()->right[k]));
    EXPECT_GT(differs, 0.01f) << "both outputs the same";
}

TEST(ATKChorusModule, ItsValueTextsShowMillisecondsAndHertz)
{
    struct Case
    {
        double v;
        const char* depth;
        const char* rate;
    };
    // The texts show whole units, checked at both ends and in the middle of the knob.
    for (const Case& c : {Case{0.0, "1ms", "0 Hz"}, Case{0.5, "11ms", "1 Hz"}, Case{1.0, "20ms", "3 Hz"}})
    {
        EXPECT_EQ(ATKChorusModule::DepthText(c.v), c.depth) << c.v;
        EXPECT_EQ(ATKChorusModule::RateText(c.v), c.rate) << c.v;
    }
}

// Version 1 and three finite values, clamped to 0..1: what reaches the
// voices stays within their lines.
TEST(ATKChorusModule, ThePackedStateSetsTheThreeValuesOnlyWhole)
{
    const float nan = std::nanf("");
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
        bool taken;
        float depth, rate, dryWet;
    };
    // Refused rows expect the construction values 0.5, 0.2 and 0.75, so a partly applied state
    // would show. The out of range row is taken, with 1e9 becoming 1, -5 becoming 0 and 7 becoming
    // 1.
    const Case cases[] = {
        {"three values", Packed({1.0f, 0.7f, 0.2f, 0.4f}), true, 0.7f, 0.2f, 0.4f},
        {"version 2", Packed({2.0f, 0.7f, 0.2f, 0.4f}), false, 0.5f, 0.2f, 0.75f},
        {"two values", Packed({1.0f, 0.7f, 0.2f}), false, 0.5f, 0.2f, 0.75f},
        {"a NaN value", Packed({1.0f, nan, 0.2f, 0.4f}), false, 0.5f, 0.2f, 0.75f},
        {"an infinite value", Packed({1.0f, 0.7f, -INFINITY, 0.4f}), false, 0.5f, 0.2f, 0.75f},
        {"out of range", Packed({1.0f, 1e9f, -5.0f, 7.0f}), true, 1.0f, 0.0f, 1.0f},
    };
    for (const Case& c : cases)
    {
        // A new rig for each row, so that no row sees values set by the one before.
        ChorusRig rig;
        EXPECT_EQ(rig.module->ReceiveData(c.bytes.data(), static_cast<int32_t>(c.bytes.size())), c.taken) << c.what;
        EXPECT_FLOAT_EQ(rig.module->GetDepthSetting(), c.depth) << c.what;
        EXPECT_FLOAT_EQ(rig.module->GetRateSetting(), c.rate) << c.what;
        EXPECT_FLOAT_EQ(rig.module->GetDryWetSetting(), c.dryWet) << c.what;
        EXPECT_FLOAT_EQ(rig.module->modulations[ATKChorusModule::kDepth].x1, c.depth) << c.what;
        std::vector<float> left, right;
        rig.Run(20, TestNoise, TestNoise, left, right);
        // Checks that the value reached a voice and not only the record. Voice 2 has the longest
        // delay at the default settings.
        EXPECT_NEAR(ChorusVoice(UnitsOf(rig), 2).modulationScale.offset,
                    ATKChorusModule::BaseDelaySamples(2, 44100, c.depth), 1e-3f)
            << c.what;
        for (size_t n = 0; n < left.size(); ++n)
            ASSERT_TRUE(std::isfinite(left[n]) && std::isfinite(right[n])) << c.what << " " << n;
    }
}

// Records restored before the first prepare (as a patch restores them) are
// heard: the module sounds as one whose knobs were turned.
TEST(ATKChorusModule, RecordsRestoredBeforeAPrepareAreHeard)
{
    ChorusRig turned;
    turned.module->SetParameter(ATKChorusModule::kDepth, 0.7);
    turned.module->SetParameter(ATKChorusModule::kRate, 0.2);
    turned.module->SetParameter(ATKChorusModule::kDryWet, 0.4);
    // The second argument holds back the prepare, which comes below, after the records are set.
    ChorusRig restored(44100, false);
    // Written straight into the records, without SetParameter, so the module has to pick the
    // values up by itself.
    restored.module->modulations[ATKChorusModule::kDepth].SetValue(0.7);
    restored.module->modulations[ATKChorusModule::kRate].SetValue(0.2);
    restored.module->modulations[ATKChorusModule::kDryWet].SetValue(0.4);
    restored.module->Prepare(false, 44100, 128);
    std::vector<float> l1, r1, l2, r2;
    turned.Run(30, TestNoise, TestNoise, l1, r1);
    restored.Run(30, TestNoise, TestNoise, l2, r2);
    // Compared exactly and from the first sample, so a restored module that glided to its values
    // from the defaults would fail.
    EXPECT_EQ(l1, l2);
    EXPECT_EQ(r1, r2);
    EXPECT_FLOAT_EQ(restored.module->GetDepthSetting(), 0.7f);
}

TEST(ATKChorusModule, BlocksAllocateNothingAfterTheFirst)
{
    ChorusRig rig;
    timeeffecttest::ExpectBlocksAllocateNothingAfterTheFirst(rig);
}

// A set built off the audio thread for a new rate is taken up at a block
// start and runs its first block without growing an array there.
TEST(ATKChorusModule, ASetBuiltForANewRateRunsFromItsFirstBlockWithoutAllocating)
{
    ChorusRig rig;
    SignalBlock block(128);
    block.Reserve();
    OndrelFrame frame;
    const auto run = [&](int blocks) {
        for (int b = 0; b < blocks; ++b)
        {
            auto* area = static_cast<SignalBlock::StereoArea*>(block.MakeCleared(SignalBlock::kStereo));
            for (int k = 0; k < 128; ++k)
                area->left[k] = area->right[k] = TestNoise(b * 128 + k);
            rig.module->ProcessAudioFrame(block, &frame);
        }
    };
    // Gets the first block at the old rate, which may allocate, out of the way before counting.
    run(1);
    rig.module->Prepare(false, 48000, 128);
    // The new set is built here, outside the counted scope; true means that one was wanted and has
    // been built.
    ASSERT_TRUE(rig.module->BuildWantedUnits());
    {
        tonvik::test::ScopedAllocationCount count;
        run(20);
        EXPECT_EQ(count.Allocations(), 0);
        // Frees count as well: replacing the old set must not release its memory during a block.
        EXPECT_EQ(count.Frees(), 0);
    }
    // Without this check, zero allocations could simply mean that the old 44100 Hz set was still
    // running.
    EXPECT_EQ(rig.module->InstalledUnits()->sampleRate, 48000);
}

TEST(ATKChorusModule, ThePanelHasThreeKnobsAndOneCableSocket)
{
    ChorusRig rig;
    // Differs from the default of 0.75, so the panel has to show the current value.
    rig.module->SetParameter(ATKChorusModule::kDryWet, 0.3);
    // A fatal failure inside the helper only leaves the helper; this wrapper makes it end the test
    // too.
    ASSERT_NO_FATAL_FAILURE(
        timeeffecttest::ExpectKnobsAndOneCableSocket(rig.apis, *rig.module, 3, ATKChorusModule::kDryWet, 0.3f));
}
