// "Harmonics" and "Bow MOD" in the running program: made by name into a
// chain through MakeChainEntry, they see the played notes of the running
// rack (Harmonics on the output stage's split block), and a saved patch gives
// Harmonics' H3 value and H5 cable and Bow MOD's A, S and R back in a new
// controller, though neither keeps state text of its own.
#include "RackTestSupport.h"

#include "engine/StratumAmpWiring.h"
#include "framework/ModuleHostProcessor.h"
#include "modules/audio/GainModule.h"
#include "modules/audio/StratumDedaModule.h"
#include "modules/audio/StratumHarmonicsModule.h"

#include <cmath>

using namespace apptest;

namespace
{
template <typename Module>
Module* HarmonicsRackModule(TonvikInterface& controller, int slot)
{
    auto* host = dynamic_cast<ModuleHostProcessor*>(controller.GetSlot(slot).get());
    return host != nullptr ? dynamic_cast<Module*>(host->GetModule()) : nullptr;
}

// A Gain in slot 11, Harmonics in 12 and Bow MOD in 13, one lane after the tracker.
void BuildHarmonicsRack(TonvikInterface& controller)
{
    OndrelPlayer& player = *controller.GetPlayer();
    controller.BuildDefaultRack("Harmonics");
    ASSERT_EQ(controller.MakeChainEntry(11, "Gain", LoadData{}, false), "");
    ASSERT_EQ(controller.MakeChainEntry(12, "Harmonics", LoadData{}, false), "");
    ASSERT_EQ(controller.MakeChainEntry(13, "Bow MOD", LoadData{}, false), "");
    SetRoutes(player, {Lane({player.GetHost(11).moduleId.load(), player.GetHost(12).moduleId.load(),
                             player.GetHost(13).moduleId.load()})});
}
} // namespace

using StratumHarmonicsRack = ControllerTest;

TEST_F(StratumHarmonicsRack, BothPanelsSeeTheLoudestPlayedNoteOfTheRunningRack)
{
    auto controller = MakeController();
    BuildHarmonicsRack(*controller);
    EXPECT_EQ(controller->GetSlot(12)->GetName(), "Harmonics");
    EXPECT_EQ(controller->GetSlot(13)->GetName(), "Bow MOD");
    auto* harmonics = HarmonicsRackModule<StratumHarmonicsModule>(*controller, 12);
    auto* bow = HarmonicsRackModule<StratumDedaModule>(*controller, 13);
    ASSERT_NE(harmonics, nullptr);
    ASSERT_NE(bow, nullptr);

    OndrelPlayer& player = *controller->GetPlayer();
    // The program's output stage, as the controller makes it, kept in sight.
    auto owned = std::make_unique<StratumAmpWiring>(controller->GetModuleHost());
    StratumAmpWiring* stage = owned.get();
    player.SetOutputProcessing(std::move(owned));
    controller->EnableOutputProcessing(true);
    auto tracker = std::make_shared<playertest::FakeTracker>();
    tracker->AddVoice(4001, 45.0f, 40.0f);
    tracker->AddVoice(4002, 52.0f, 90.0f);
    player.GetSlot(1).SetProcessor(tracker);
    SignalBlock in(128);
    SignalBlock::StereoArea out{};
    ControllerList controllers;
    bool finite = true;
    for (int b = 0; b < 8; ++b)
    {
        auto* mono = static_cast<SignalBlock::MonoArea*>(in.MakeCleared(SignalBlock::kMono));
        for (int i = 0; i < 128; ++i)
            mono->samples[i] = 0.3f * float(std::sin(2.0 * M_PI * 110.0 * (b * 128 + i) / 48000.0));
        in.frames = 128;
        out.count = 128;
        player.Process(in, out, -1, controllers, nullptr, b, 48000, -1, -1, -1);
        tracker->out.notes.AgeAll();
        for (int i = 0; i < 128; ++i)
            finite = finite && std::isfinite(out.left[i]) && std::isfinite(out.right[i]);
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
    ASSERT_NE(HarmonicsRackModule<StratumHarmonicsModule>(*controller, 12), nullptr);
    ASSERT_NE(HarmonicsRackModule<StratumDedaModule>(*controller, 13), nullptr);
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
