// "Delay" at 44.1 kHz: the echo train of its defaults, each knob's effect on
// what is heard, mono blocks, its state text and its packed state.
#include "ATKDelayTestSupport.h"
#include "TimeEffectTestSupport.h"

#include "core/Texture.h"
#include "framework/ParameterCables.h"
#include "support/AllocationCounter.h"

#include <cstring>

using delaytest::DelayRig;
using delaytest::ExpectEchoes;
using delaytest::FirstEcho;
using timeeffecttest::Packed;

TEST(ATKDelayModule, ItsDefaultsEchoAnImpulseEvery22050SamplesAQuarterQuieter)
{
    DelayRig rig;
    EXPECT_FLOAT_EQ(rig.module->modulations[ATKDelayModule::kDelayTime].x1, 0.5f);
    EXPECT_FLOAT_EQ(rig.module->modulations[ATKDelayModule::kFeedback].x1, 0.25f);
    EXPECT_FLOAT_EQ(rig.module->modulations[ATKDelayModule::kDryWet].x1, 1.0f);
    EXPECT_FLOAT_EQ(rig.module->modulations[ATKDelayModule::kSlapback].x1, 0.0f);
    const std::vector<float> left = rig.Impulse(4 * 22050 + 1);
    ExpectEchoes(left, 22050, {1.0f, 0.25f, 0.0625f, 0.015625f, 0.00390625f}, "left");
    ExpectEchoes(rig.lastRight, 22050, {1.0f, 0.25f, 0.0625f, 0.015625f, 0.00390625f}, "right");
}

// The knob's value, the delay heard and the value text the knob shows.
TEST(ATKDelayModule, DelayTimeRunsFrom50MillisecondsToOneSecond)
{
    struct Case
    {
        double knob;
        int64_t samples;
        const char* text;
        float record;
    };
    const Case cases[] = {
        {0.0, 2205, "50MS", 0.05f},  {0.01, 2205, "50MS", 0.05f},        {0.3, 13230, "300MS", 0.3f},
        {0.5, 22050, "500MS", 0.5f}, {0.9996, 44082, "1.0SEC", 0.9996f}, {1.0, 44100, "1.0SEC", 1.0f},
    };
    for (const Case& c : cases)
    {
        DelayRig rig;
        rig.Set(ATKDelayModule::kDelayTime, c.knob);
        EXPECT_FLOAT_EQ(rig.module->modulations[ATKDelayModule::kDelayTime].x1, c.record) << c.knob;
        EXPECT_EQ(ATKDelayModule::DelayTimeText(rig.module->modulations[ATKDelayModule::kDelayTime].Value()), c.text)
            << c.knob;
        EXPECT_EQ(FirstEcho(rig.Impulse(44100 + 200)), c.samples) << c.knob;
    }
    EXPECT_EQ(ATKDelayModule::DelayTimeText(0.0), "50MS");
    EXPECT_EQ(ATKDelayModule::DelayTimeText(0.999), "999MS");
}

TEST(ATKDelayModule, FeedbackIsHeardAtMost0Point9)
{
    struct Case
    {
        double knob;
        float record;
        float heard;
    };
    for (const Case& c : {Case{0.95, 0.95f, 0.9f}, Case{1.0, 0.999f, 0.9f}, Case{0.6, 0.6f, 0.6f}})
    {
        DelayRig rig;
        rig.Set(ATKDelayModule::kDelayTime, 0.0);
        rig.Set(ATKDelayModule::kFeedback, c.knob);
        EXPECT_FLOAT_EQ(rig.module->modulations[ATKDelayModule::kFeedback].x1, c.record) << c.knob;
        ExpectEchoes(rig.Impulse(3 * 2205 + 1), 2205, {1.0f, c.heard, c.heard * c.heard, c.heard * c.heard * c.heard},
                     "feedback " + std::to_string(c.knob));
    }
}

// DRY / WET 0 passes the input while the lines keep running: the echo of
// what went in dry is heard once the knob opens. At 0.5 the output is the
// input plus half of the echoes.
TEST(ATKDelayModule, DryWetMixesTheInputWithTheEchoes)
{
    const auto noise = [](int k) { return std::sin(0.37f * static_cast<float>(k)) * 0.5f; };
    DelayRig dry;
    dry.Set(ATKDelayModule::kDelayTime, 0.0);
    dry.Set(ATKDelayModule::kDryWet, 0.0);
    const std::vector<float> passed = dry.Left(18, noise);
    for (size_t k = 0; k < passed.size(); ++k)
        ASSERT_EQ(passed[k], noise(static_cast<int>(k))) << k;
    dry.Set(ATKDelayModule::kDryWet, 1.0);
    const std::vector<float> opened = dry.Left(18, [](int) { return 0.0f; });
    // Blocks 18..35 hear what went in during blocks 1..18, 2205 samples back.
    const int offset = 18 * 128;
    for (int k = 0; k < 18 * 128; ++k)
    {
        const int back = offset + k - 2205;
        float expected = 0.0f;
        for (int echo = 1; back - (echo - 1) * 2205 >= 0; ++echo)
            if (back - (echo - 1) * 2205 < offset)
                expected += std::pow(0.25f, static_cast<float>(echo)) * noise(back - (echo - 1) * 2205);
        ASSERT_NEAR(opened[static_cast<size_t>(k)], expected, 1e-5f) << k;
    }

    DelayRig full, half;
    for (DelayRig* rig : {&full, &half})
        rig->Set(ATKDelayModule::kDelayTime, 0.0);
    half.Set(ATKDelayModule::kDryWet, 0.5);
    const std::vector<float> wet = full.Left(60, noise);
    const std::vector<float> mixed = half.Left(60, noise);
    for (size_t k = 0; k < wet.size(); ++k)
    {
        const float x = noise(static_cast<int>(k));
        ASSERT_NEAR(mixed[k], x + 0.5f * (wet[k] - x), 1e-6f) << k;
    }
}

TEST(ATKDelayModule, SlapbackWithoutFeedbackGivesOneEchoOfEqualLevel)
{
    DelayRig rig;
    rig.Set(ATKDelayModule::kFeedback, 0.0);
    rig.Set(ATKDelayModule::kSlapback, 1.0);
    ExpectEchoes(rig.Impulse(3 * 22050 + 1), 22050, {1.0f, 1.0f}, "slapback");
}

// A mono block stays mono and runs through the left unit only: the right
// unit, fed nothing, has no echo to give when stereo follows.
TEST(ATKDelayModule, AMonoBlockGoesThroughTheLeftUnitOnlyAndStaysMono)
{
    DelayRig rig;
    rig.Set(ATKDelayModule::kDelayTime, 0.0);
    rig.Set(ATKDelayModule::kFeedback, 0.0);
    rig.Set(ATKDelayModule::kSlapback, 1.0);
    SignalBlock block(128);
    block.Reserve();
    OndrelFrame frame;
    auto* mono = static_cast<SignalBlock::MonoArea*>(block.MakeCleared(SignalBlock::kMono));
    mono->samples[0] = 1.0f;
    EXPECT_EQ(rig.module->ProcessAudioFrame(block, &frame), &frame);
    ASSERT_EQ(block.kind, SignalBlock::kMono);
    EXPECT_FLOAT_EQ(block.Mono()->samples[0], 1.0f);
    std::vector<float> left, right;
    effecttest::RunBlocks(
        *rig.module, 20, [](int) { return 0.0f; }, left, right);
    EXPECT_FLOAT_EQ(left[2205 - 128], 1.0f);
    for (float r : right)
        ASSERT_EQ(r, 0.0f);
}

// Four stereo buses pass through untouched, whatever the gains.
TEST(ATKDelayModule, FourStereoBusesPassUntouched)
{
    DelayRig rig;
    SignalBlock block(128);
    auto* buses = static_cast<SignalBlock::StereoBusArea*>(block.MakeCleared(SignalBlock::kStereoBuses));
    for (int b = 0; b < 4; ++b)
        for (int k = 0; k < 128; ++k)
        {
            buses->bus[b].left[k] = 0.1f * static_cast<float>(b + 1) + 0.001f * static_cast<float>(k);
            buses->bus[b].right[k] = -buses->bus[b].left[k];
        }
    SignalBlock::StereoBusArea before = *buses;
    OndrelFrame frame;
    rig.module->ProcessAudioFrame(block, &frame);
    rig.module->ProcessSignal(block, 0.25f, 3.0f);
    ASSERT_EQ(block.kind, SignalBlock::kStereoBuses);
    EXPECT_EQ(std::memcmp(block.StereoBuses(), &before, sizeof before), 0);
}

// What the audio pass allocates: nothing after the first block, nor at a
// prepare of the same rate.
TEST(ATKDelayModule, BlocksAllocateNothingAfterTheFirst)
{
    DelayRig rig;
    SignalBlock block(128);
    block.Reserve();
    OndrelFrame frame;
    const auto run = [&](int blocks) {
        for (int b = 0; b < blocks; ++b)
        {
            auto* area = static_cast<SignalBlock::StereoArea*>(block.MakeCleared(SignalBlock::kStereo));
            area->left[b % 128] = area->right[(b * 7) % 128] = 0.5f;
            rig.module->ProcessAudioFrame(block, &frame);
        }
    };
    run(1);
    tonvik::test::ScopedAllocationCount count;
    run(400);
    rig.module->Prepare(false, 44100, 128);
    run(10);
    EXPECT_EQ(count.Allocations(), 0);
    EXPECT_EQ(count.Frees(), 0);
}

// ---------------------------------------------------------------------------
// State

TEST(ATKDelayModule, ItsStateTextHoldsDryWetThenTheThreeValues)
{
    DelayRig rig;
    EXPECT_EQ(effecttest::SavedText(*rig.module),
              "drywet : 1.00\ndelaytime : 0.50\nfeedback : 0.25\nslapback : 0.00\n");
    rig.module->SetParameter(ATKDelayModule::kDelayTime, 0.3);
    rig.module->SetParameter(ATKDelayModule::kFeedback, 0.6);
    rig.module->SetParameter(ATKDelayModule::kSlapback, 1.0);
    ASSERT_TRUE(rig.apis.parent.ConnectParameters(9, 4, 5, ATKDelayModule::kDryWet));
    const std::string saved = effecttest::SavedText(*rig.module);
    EXPECT_EQ(saved.rfind("drywet : Cable", 0), 0u) << saved;
    EXPECT_NE(saved.find("host : 9"), std::string::npos) << saved;
    EXPECT_NE(saved.find("parameter : 4"), std::string::npos) << saved;
    EXPECT_NE(saved.find("delaytime : 0.30\nfeedback : 0.60\nslapback : 1.00\n"), std::string::npos) << saved;
}

TEST(ATKDelayModule, AStateTextRestoresValuesAndCable)
{
    {
        effecttest::ParsedState state("drywet : 0.40\ndelaytime : 0.20\nfeedback : 0.70\nslapback : 0.50\n");
        DelayRig rig(44100, state.data);
        const ParameterRecord* r = rig.module->modulations;
        EXPECT_FLOAT_EQ(r[ATKDelayModule::kDryWet].x1, 0.4f);
        EXPECT_FLOAT_EQ(r[ATKDelayModule::kDelayTime].x1, 0.2f);
        EXPECT_FLOAT_EQ(r[ATKDelayModule::kFeedback].x1, 0.7f);
        EXPECT_FLOAT_EQ(r[ATKDelayModule::kSlapback].x1, 0.5f);
        // What is heard: 0.6 dry + 0.4 x (x + 0.5 p[n - D]) with D = 8820.
        const std::vector<float> out = rig.Impulse(8821);
        EXPECT_FLOAT_EQ(out[0], 1.0f);
        EXPECT_FLOAT_EQ(out[8820], 0.4f * (0.7f + 0.5f));
    }
    {
        effecttest::ParsedState state("drywet : Cable\n{\nhost : 9\nparameter : 4\n}\ndelaytime : 0.20\n");
        DelayRig rig(44100, state.data);
        EXPECT_EQ(rig.module->modulations[ATKDelayModule::kDryWet].kind, kCableKind);
        EXPECT_EQ(rig.apis.parent.FindParameter(rig.module->modulations[ATKDelayModule::kDryWet]),
                  std::make_pair(9, 4));
    }
}

// A delay time that is no number loads as 0, which the delay plays as 50 ms;
// a state without "drywet" keeps the full wet default.
TEST(ATKDelayModule, ANonNumberDelayLoadsAs0AndPlaysAs50Milliseconds)
{
    effecttest::ParsedState state("delaytime : fast\nfeedback : 0.00\n");
    DelayRig rig(44100, state.data);
    EXPECT_FLOAT_EQ(rig.module->modulations[ATKDelayModule::kDelayTime].x1, 0.0f);
    EXPECT_FLOAT_EQ(rig.module->modulations[ATKDelayModule::kDryWet].x1, 1.0f);
    EXPECT_EQ(ATKDelayModule::DelayTimeText(rig.module->modulations[ATKDelayModule::kDelayTime].Value()), "50MS");
    ExpectEchoes(rig.Impulse(3 * 2205 + 1), 2205, {1.0f}, "delay loaded as 0");
}

// The packed state: version 1 (rounded) and exactly four finite values, each
// clamped to 0..1 before it is set; anything else changes nothing.
TEST(ATKDelayModule, ThePackedStateIsTakenOnlyWhole)
{
    const float nan = std::nanf("");
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
        bool taken;
        float delay, feedback, dryWet, slapback;
    };
    const Case cases[] = {
        {"four values", Packed({1.0f, 0.3f, 0.6f, 0.4f, 1.0f}), true, 0.3f, 0.6f, 0.4f, 1.0f},
        {"version 1.4", Packed({1.4f, 0.3f, 0.6f, 0.4f, 1.0f}), true, 0.3f, 0.6f, 0.4f, 1.0f},
        {"version 0.5", Packed({0.5f, 0.3f, 0.6f, 0.4f, 1.0f}), true, 0.3f, 0.6f, 0.4f, 1.0f},
        {"version 1.5", Packed({1.5f, 0.3f, 0.6f, 0.4f, 1.0f}), false, 0.5f, 0.25f, 1.0f, 0.0f},
        {"version 2", Packed({2.0f, 0.3f, 0.6f, 0.4f, 1.0f}), false, 0.5f, 0.25f, 1.0f, 0.0f},
        {"version NaN", Packed({nan, 0.3f, 0.6f, 0.4f, 1.0f}), false, 0.5f, 0.25f, 1.0f, 0.0f},
        {"only the version", Packed({1.0f}), false, 0.5f, 0.25f, 1.0f, 0.0f},
        {"three values", Packed({1.0f, 0.3f, 0.6f, 0.4f}), false, 0.5f, 0.25f, 1.0f, 0.0f},
        {"five values", Packed({1.0f, 0.3f, 0.6f, 0.4f, 1.0f, 0.2f}), false, 0.5f, 0.25f, 1.0f, 0.0f},
        {"a NaN value", Packed({1.0f, 0.3f, nan, 0.4f, 1.0f}), false, 0.5f, 0.25f, 1.0f, 0.0f},
        {"an infinite value", Packed({1.0f, 0.3f, 0.6f, 0.4f, INFINITY}), false, 0.5f, 0.25f, 1.0f, 0.0f},
        {"out of range", Packed({1.0f, 1e9f, -5.0f, 7.0f, -1.0f}), true, 1.0f, 0.0f, 1.0f, 0.0f},
        {"a delay below 50 ms", Packed({1.0f, -3.0f, 0.6f, 0.4f, 0.5f}), true, 0.05f, 0.6f, 0.4f, 0.5f},
    };
    for (const Case& c : cases)
    {
        DelayRig rig;
        const std::vector<uint8_t>& bytes = c.bytes;
        EXPECT_EQ(rig.module->ReceiveData(bytes.data(), static_cast<int32_t>(bytes.size())), c.taken) << c.what;
        const ParameterRecord* r = rig.module->modulations;
        EXPECT_FLOAT_EQ(r[ATKDelayModule::kDelayTime].x1, c.delay) << c.what;
        EXPECT_FLOAT_EQ(r[ATKDelayModule::kFeedback].x1, c.feedback) << c.what;
        EXPECT_FLOAT_EQ(r[ATKDelayModule::kDryWet].x1, c.dryWet) << c.what;
        EXPECT_FLOAT_EQ(r[ATKDelayModule::kSlapback].x1, c.slapback) << c.what;
    }
}

// A blob in the load data restores the four values, and what they make is
// heard: a huge delay plays as one second, a negative one as 50 ms.
TEST(ATKDelayModule, APackedStateInTheLoadDataRestoresTheFourValues)
{
    struct Case
    {
        float delay;
        int64_t echo;
    };
    for (const Case& c : {Case{0.3f, 13230}, Case{1e9f, 44100}, Case{-40.0f, 2205}})
    {
        const float floats[5] = {1.0f, c.delay, 0.25f, 1.0f, 0.0f};
        LoadData data;
        data.begin = reinterpret_cast<const uint8_t*>(floats);
        data.end = data.begin + sizeof floats;
        DelayRig rig(44100, data);
        EXPECT_EQ(FirstEcho(rig.Impulse(44100 + 200)), c.echo) << c.delay;
    }
}

// ---------------------------------------------------------------------------
// Panel

// Four knobs, DRY / WET showing its value as the knob's level and the only
// cable socket. The paint pass also builds the units a prepare at a new rate
// asked for.
TEST(ATKDelayModule, ThePanelHasFourKnobsAndOneCableSocket)
{
    DelayRig rig;
    rig.Set(ATKDelayModule::kDryWet, 0.3);
    ASSERT_NO_FATAL_FAILURE(
        timeeffecttest::ExpectKnobsAndOneCableSocket(rig.apis, *rig.module, 4, ATKDelayModule::kDryWet, 0.3f));
    EXPECT_EQ(rig.apis.proxy.GetConnections().back().host, 5);

    MouseState idle;
    rig.module->Prepare(false, 48000, 128);
    EXPECT_EQ(rig.module->InstalledUnits()->sampleRate, 44100);
    rig.module->PaintBody(Sprite(300, 600), idle, nullptr);
    EXPECT_EQ(rig.module->InstalledUnits()->sampleRate, 48000);
}
