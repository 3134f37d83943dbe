// "Harmonics" and "Bow MOD" in the running program: made by name into a
// chain through MakeChainEntry, they see the played notes of the running
// rack (Harmonics on the output stage's split block), and a saved patch gives
// Harmonics' H3 value and H5 cable and Bow MOD's A, S and R back in a new
// controller, though neither keeps state text of its own.
#include "RackTestSupport.h"

#include "engine/StratumAmpWiring.h"
#include "modules/audio/GainModule.h"
#include "modules/audio/StratumDedaModule.h"
#include "modules/audio/StratumHarmonicsModule.h"

#include <cmath>

using namespace apptest;

namespace
{
// A Gain in slot 11, Harmonics in 12 and Bow MOD in 13, one lane after the tracker.
void BuildHarmonicsRack(TonvikInterface& controller)
{
    BuildLaneRack(controller, "Harmonics", {{11, "Gain"}, {12, "Harmonics"}, {13, "Bow MOD"}});
}
} // namespace

using StratumHarmonicsRack = ControllerTest;

TEST_F(StratumHarmonicsRack, BothPanelsSeeTheLoudestPlayedNoteOfTheRunningRack)
{
    auto controller = MakeController();
    BuildHarmonicsRack(*controller);
    EXPECT_EQ(controller->GetSlot(12)->GetName(), "Harmonics");
    EXPECT_EQ(controller->GetSlot(13)->GetName(), "Bow MOD");
    auto* harmonics = ModuleIn<StratumHarmonicsModule>(*controller, 12);
    auto* bow = ModuleIn<StratumDedaModule>(*controller, 13);
    ASSERT_NE(harmonics, nullptr);
    ASSERT_NE(bow, nullptr);

    OndrelPlayer& player = *controller->GetPlayer();
    // The program's output stage, as the controller makes it, kept in sight
    // (the run switches it on).
    auto owned = std::make_unique<StratumAmpWiring>(controller->GetModuleHost());
    StratumAmpWiring* stage = owned.get();
    player.SetOutputProcessing(std::move(owned));

    RackRun run(*controller);
    run.tracker->AddVoice(4001, 45.0f, 40.0f);
    run.tracker->AddVoice(4002, 52.0f, 90.0f);
    run.InputSine(0.3f, 110.0);
    bool finite = true;
    for (int b = 0; b < 8; ++b)
    {
        run.Blocks(1);
        for (int i = 0; i < 128; ++i)
            finite = finite && std::isfinite(run.out.left[i]) && std::isfinite(run.out.right[i]);
    }
    EXPECT_TRUE(finite);
    // The lane's chain made its split block for Harmonics in every block.
    int splits = 0;
    for (int chain = 0; chain < 3; ++chain)
        splits += stage->GetAnalyser(chain).GetAnalyseCount();
    EXPECT_EQ(splits, 8);
    EXPECT_EQ(harmonics->sampleRate, 48000.0);
    EXPECT_EQ(harmonics->loudest.note, 52);
    EXPECT_EQ(harmonics->shown.note, 52);
    EXPECT_EQ(bow->loudest.note, 52);
}

TEST_F(StratumHarmonicsRack, ASavedPatchGivesTheSlidersAndTheCableBack)
{
    const juce::File file = TestWorkFolder("tonvik-harmonics").getChildFile("Harmonics.patch");
    {
        auto controller = MakeController();
        BuildHarmonicsRack(*controller);
        OndrelPlayer& player = *controller->GetPlayer();
        player.GetParameterBlock(11)[GainModule::kGain].SetValue(0.35);
        player.GetParameterBlock(12)[3].SetValue(0.80);
        ASSERT_TRUE(controller->GetModuleHost()->ConnectParameters(11, GainModule::kGain, 12, 5));
        player.GetParameterBlock(13)[StratumDedaModule::kAttack].SetValue(0.20);
        player.GetParameterBlock(13)[StratumDedaModule::kSustain].SetValue(0.60);
        player.GetParameterBlock(13)[StratumDedaModule::kRelease].SetValue(0.90);
        ASSERT_TRUE(controller->SavePatch(file));
    }
    const std::string text = SavedPatchText(file);
    EXPECT_NE(text.find("host 12 : Harmonics"), std::string::npos) << text;
    EXPECT_NE(text.find("host 13 : Bow MOD"), std::string::npos) << text;
    EXPECT_NE(text.find("p3 : 0.80"), std::string::npos) << text;
    EXPECT_NE(text.find("p5 : Cable"), std::string::npos) << text;
    EXPECT_NE(text.find("p4 : 0.90"), std::string::npos) << text;

    auto controller = MakeController();
    juce::String error;
    ASSERT_TRUE(controller->LoadPatch(file.getFullPathName().toStdString(), error)) << error;
    ASSERT_NE(ModuleIn<StratumHarmonicsModule>(*controller, 12), nullptr);
    ASSERT_NE(ModuleIn<StratumDedaModule>(*controller, 13), nullptr);
    const ParameterRecord* harmonics = controller->GetPlayer()->GetParameterBlock(12);
    const ParameterRecord* bow = controller->GetPlayer()->GetParameterBlock(13);
    EXPECT_FLOAT_EQ(harmonics[3].x1, 0.80f);
    EXPECT_FLOAT_EQ(harmonics[4].x1, 0.5f);
    EXPECT_EQ(harmonics[5].kind, kCableKind);
    EXPECT_EQ(controller->GetModuleHost()->FindParameter(harmonics[5]), std::make_pair(11, int(GainModule::kGain)));
    EXPECT_NEAR(harmonics[5].Value(), 0.35, 1e-6);
    EXPECT_FLOAT_EQ(bow[StratumDedaModule::kAttack].x1, 0.20f);
    EXPECT_FLOAT_EQ(bow[StratumDedaModule::kSustain].x1, 0.60f);
    EXPECT_FLOAT_EQ(bow[StratumDedaModule::kRelease].x1, 0.90f);
    EXPECT_FLOAT_EQ(bow[5].x1, 0.5f);

    // Saved again, the patch is the same.
    ASSERT_TRUE(controller->SavePatch(file));
    EXPECT_EQ(SavedPatchText(file), text);
    file.getParentDirectory().deleteRecursively();
}
