// The mixer in the rack: made by name into slot 26 through the built-in
// racks, a chain entry and patches, played through the player's real output
// stage (the section after the chains runs on the four-bus block), and saved
// and loaded with its faders, pans and cables.
#include "RackTestSupport.h"

#include "framework/ModuleHostProcessor.h"
#include "modules/audio/MixerModule.h"

#include <cmath>

using namespace apptest;

namespace
{
constexpr int kMixerHost = 26;
constexpr float kHalf = 0.70710678f;
constexpr float kFullFader = 2.0408163f; // (1.0 / 0.7)^2
constexpr float kInput = 0.5f;

Mixer::MixerModule* MixerIn(TonvikInterface& controller)
{
    auto host = std::dynamic_pointer_cast<ModuleHostProcessor>(controller.GetSlot(kMixerHost));
    return host != nullptr ? dynamic_cast<Mixer::MixerModule*>(host->GetModule()) : nullptr;
}

ParameterRecord* Records(TonvikInterface& controller)
{
    return controller.GetPlayer()->GetParameterBlock(kMixerHost);
}

// Every frame of both sides of the block is the expected value.
void ExpectSteady(const SignalBlock::StereoArea& out, float left, float right, const std::string& what)
{
    for (int k = 0; k < 128; k += 9)
    {
        EXPECT_NEAR(out.left[k], left, 1e-5f) << what << ", frame " << k;
        EXPECT_NEAR(out.right[k], right, 1e-5f) << what << ", frame " << k;
    }
}
} // namespace

using MixerRack = ControllerTest;

// The default rack: the three chains all carry the input; only chain B's
// fader is up, so the output is the input at 0.7071 on each side, reached by
// linear ramps from silence (the bus's and the output fader's) in the first
// block.
TEST_F(MixerRack, TheDefaultRackHearsChainBThroughTheMixer)
{
    auto controller = MakeController();
    controller->BuildDefaultRack({});
    ASSERT_NE(MixerIn(*controller), nullptr);
    EXPECT_EQ(controller->GetPlayer()->GetHost(kMixerHost).name, "Mixer");
    RackAudio rack(*controller);

    const SignalBlock::StereoArea& first = rack.Run(1, kInput);
    for (int k = 0; k < 128; k += 7)
    {
        const float ramp = k / 128.0f;
        EXPECT_NEAR(first.left[k], kInput * kHalf * ramp * ramp, 1e-6f) << k;
        EXPECT_NEAR(first.right[k], kInput * kHalf * ramp * ramp, 1e-6f) << k;
    }
    ExpectSteady(rack.Run(2, kInput), kInput * kHalf, kInput * kHalf, "defaults");

    Records(*controller)[1].SetValue(1.0);
    ExpectSteady(rack.Run(2, kInput), kInput * kHalf * kFullFader, kInput * kHalf * kFullFader, "fader B at 1.0");
    Records(*controller)[5].SetValue(0.0);
    ExpectSteady(rack.Run(2, kInput), kInput * kFullFader, 0.0f, "chain B panned left");
    Records(*controller)[3].SetValue(0.35);
    ExpectSteady(rack.Run(2, kInput), kInput * kFullFader * 0.25f, 0.0f, "output fader at 0.35");

    // Chain A joins, panned right, when its fader is raised.
    Records(*controller)[0].SetValue(0.7);
    Records(*controller)[4].SetValue(1.0);
    ExpectSteady(rack.Run(2, kInput), kInput * kFullFader * 0.25f, kInput * 0.25f, "chain A raised");
}

// Chain B's fader cabled to chain A's fader of the same mixer plays the
// linked curve: 1.32 when the cable brings 0, 0.479 at 0.7, silence above
// 0.877. Chain A is panned right, chain B left, so each side is one chain.
TEST_F(MixerRack, AFaderCabledWithinTheMixerPlaysTheLinkedCurve)
{
    auto controller = MakeController();
    controller->BuildDefaultRack({});
    ASSERT_TRUE(controller->GetModuleHost()->ConnectParameters(kMixerHost, 0, kMixerHost, 1));
    Records(*controller)[4].SetValue(1.0);
    Records(*controller)[5].SetValue(0.0);
    RackAudio rack(*controller);
    struct Case
    {
        double a;          // chain A's fader, which the cable brings to chain B's
        float left, right; // chain B's and chain A's gains
    };
    const Case cases[] = {{0.0, 1.3217795f, 0.0f}, {0.7, 0.4790248f, 1.0f}, {0.9, 0.0f, 1.6530612f}};
    for (const Case& c : cases)
    {
        Records(*controller)[0].SetValue(c.a);
        ExpectSteady(rack.Run(2, kInput), kInput * c.left, kInput * c.right, "chain A at " + std::to_string(c.a));
    }
}

// A mixer in a chain gets that chain's block, not the four buses: it leaves
// the audio as it is.
TEST_F(MixerRack, AMixerInAChainLeavesTheAudioAlone)
{
    auto controller = MakeController();
    controller->BuildDefaultRack({});
    ASSERT_NE(MixerIn(*controller), nullptr);
    OndrelPlayer& player = *controller->GetPlayer();
    const int32_t tracker = player.GetHost(1).moduleId.load();
    const int32_t mixer = player.GetHost(kMixerHost).moduleId.load();
    SetRoutes(player, {Module(tracker), Lane({player.GetHost(5).moduleId.load()}), Lane({0}),
                       Lane({player.GetHost(19).moduleId.load(), mixer})});
    RackAudio rack(*controller);
    // Without a section after the chains the stage sums them itself: each of
    // the three carries the input, chain C through the refused mixer.
    ExpectSteady(rack.Run(3, kInput), 3.0f * kInput, 3.0f * kInput, "mixer in chain C");
}

// The STRATUM AMP rack raises chain A's fader to 0.7: chains A and B are
// heard, each at 0.7071 per side. Chain B runs through the rack's spectral
// pedals, which leave nothing of a steady input (it has no partials), so the
// mix is checked as the sum of what each chain gives alone.
TEST_F(MixerRack, TheStratumAmpRackPlaysChainsAAndB)
{
    auto controller = MakeController();
    juce::String error;
    ASSERT_TRUE(controller->LoadPatch("STRATUM AMP", error));
    ASSERT_NE(MixerIn(*controller), nullptr);
    ParameterRecord* records = Records(*controller);
    EXPECT_FLOAT_EQ(records[0].x1, 0.7f);
    RackAudio rack(*controller);
    const SignalBlock::StereoArea both = rack.Run(4, kInput);
    records[0].SetValue(0.0);
    const SignalBlock::StereoArea onlyB = rack.Run(4, kInput);
    records[0].SetValue(0.7);
    records[1].SetValue(0.0);
    const SignalBlock::StereoArea onlyA = rack.Run(4, kInput);
    ExpectSteady(onlyA, kInput * kHalf, kInput * kHalf, "chain A alone");
    EXPECT_LT(std::fabs(onlyB.left[64]), 0.01f);
    for (int k = 0; k < 128; k += 9)
    {
        EXPECT_NEAR(both.left[k], onlyA.left[k] + onlyB.left[k], 1e-3f) << k;
        EXPECT_NEAR(both.right[k], onlyA.right[k] + onlyB.right[k], 1e-3f) << k;
    }
}

// The STRING SEPARATION rack (hexaphonic input, one string filter a chain)
// raises chain A's fader to 0.7 too; its sound reaches the output only
// through the mixer's faders.
TEST_F(MixerRack, TheStringSeparationRackPlaysThroughItsMixer)
{
    auto controller = MakeController();
    juce::String error;
    ASSERT_TRUE(controller->LoadPatch("STRING SEPARATION", error));
    ASSERT_NE(MixerIn(*controller), nullptr);
    ParameterRecord* records = Records(*controller);
    EXPECT_FLOAT_EQ(records[0].x1, 0.7f);
    RackAudio rack(*controller);
    rack.hexInput = true;
    const float heard = rack.Run(3, kInput).left[64];
    EXPECT_GT(std::fabs(heard), 0.01f);
    ExpectSteady(rack.Run(1, kInput), heard, heard, "steady");
    records[3].SetValue(0.0);
    ExpectSteady(rack.Run(2, kInput), 0.0f, 0.0f, "output fader down");
    records[3].SetValue(0.7);
    records[0].SetValue(0.0);
    records[1].SetValue(0.0);
    ExpectSteady(rack.Run(2, kInput), 0.0f, 0.0f, "chain faders down");
}

// Made by name into slot 26 as any chain entry, and from a patch's "Mixer"
// block, which puts it into slot 26 whatever host it names.
TEST_F(MixerRack, MadeByNameIntoSlot26)
{
    auto controller = MakeController();
    controller->BuildDefaultRack("empty");
    EXPECT_EQ(controller->MakeChainEntry(kMixerHost, "Mixer", LoadData{}, false), "");
    ASSERT_NE(MixerIn(*controller), nullptr);
    EXPECT_EQ(controller->GetSlot(kMixerHost)->GetName(), "Mixer");
    EXPECT_EQ(controller->GetPlayer()->GetHost(kMixerHost).panelWidth, 3.0f);
    EXPECT_FLOAT_EQ(Records(*controller)[1].x1, 0.7f);
}

// Saved with chain A's fader at 0.30, chain C's pan at 0.20, the output
// fader at 0.50 and chain B's fader following a cable from another host; a
// new controller loads the same values and cable.
TEST_F(MixerRack, APatchBringsBackFadersPansAndCable)
{
    const juce::File file = TestWorkFolder("tonvik-mixer").getChildFile("Mixed.patch");
    {
        auto controller = MakeController();
        controller->BuildDefaultRack({});
        Records(*controller)[0].SetValue(0.30);
        Records(*controller)[6].SetValue(0.20);
        Records(*controller)[3].SetValue(0.50);
        ASSERT_TRUE(controller->GetModuleHost()->ConnectParameters(14, 2, kMixerHost, 1));
        ASSERT_TRUE(controller->SavePatch(file));
    }
    auto controller = MakeController();
    juce::String error;
    ASSERT_TRUE(controller->LoadPatch(file.getFullPathName().toStdString(), error)) << error;
    ASSERT_NE(MixerIn(*controller), nullptr);
    const ParameterRecord* records = Records(*controller);
    EXPECT_FLOAT_EQ(records[0].x1, 0.30f);
    EXPECT_FLOAT_EQ(records[2].x1, 0.0f);
    EXPECT_FLOAT_EQ(records[3].x1, 0.50f);
    EXPECT_FLOAT_EQ(records[4].x1, 0.5f);
    EXPECT_FLOAT_EQ(records[5].x1, 0.5f);
    EXPECT_FLOAT_EQ(records[6].x1, 0.20f);
    EXPECT_EQ(records[1].kind, kCableKind);
    EXPECT_EQ(controller->GetModuleHost()->FindParameter(records[1]), std::make_pair(14, 2));
    file.getParentDirectory().deleteRecursively();
}
