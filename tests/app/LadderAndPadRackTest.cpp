// "VA Ladder", "WOOG Filter" and "Test Synth" in the running rack: made by
// name into a chain, heard through the player, saved with their turned
// knobs and loaded back into a new controller; the built-in INTRODUCTION
// patch's Test Synth sounds a played note.
#include "RackTestSupport.h"

#include "framework/ModuleHostProcessor.h"
#include "instruments/StringsModule.h"
#include "instruments/filters/VALadderModule.h"
#include "instruments/filters/WernerMoogModule.h"

#include <cmath>
#include <cstdlib>
#include <typeinfo>

using namespace apptest;

namespace
{
// The modules in one lane after the tracker, from slot 12 on.
void BuildLane(TonvikInterface& controller, std::initializer_list<const char*> names)
{
    OndrelPlayer& player = *controller.GetPlayer();
    controller.BuildDefaultRack("Ladders");
    RouteNode lane;
    int slot = 12;
    for (const char* name : names)
    {
        ASSERT_EQ(controller.MakeChainEntry(slot, name, LoadData{}, false), "") << name;
        lane.children.push_back(Module(player.GetHost(slot).moduleId.load()));
        ++slot;
    }
    SetRoutes(player, {lane});
}

// Runs blocks of the controller's player with a stand-in tracker in slot 1
// that plays the voices the test gives it; the rack's stereo output of each
// block is kept.
struct LaneRun
{
    explicit LaneRun(TonvikInterface& controller) : player(*controller.GetPlayer())
    {
        controller.EnableOutputProcessing(true);
        player.GetSlot(1).SetProcessor(tracker);
    }
    void Blocks(int count)
    {
        for (int k = 0; k < count; ++k)
        {
            out.count = 128;
            player.Process(in, out, -1, controllers, nullptr, block++, 48000, -1, -1, -1);
            tracker->out.notes.AgeAll();
            left.insert(left.end(), out.left, out.left + 128);
            right.insert(right.end(), out.right, out.right + 128);
        }
    }
    // Mean square of both channels from sample from on.
    double Power(size_t from) const
    {
        double sum = 0.0;
        for (size_t i = from; i < left.size(); ++i)
            sum += double(left[i]) * left[i] + double(right[i]) * right[i];
        return left.size() > from ? sum / double(left.size() - from) : 0.0;
    }

    OndrelPlayer& player;
    std::shared_ptr<playertest::FakeTracker> tracker = std::make_shared<playertest::FakeTracker>();
    SignalBlock in{128};
    SignalBlock::StereoArea out{};
    ControllerList controllers;
    int block = 0;
    std::vector<float> left, right;
};
} // namespace

// The Test Synth's tables take their phases from std::rand, whose state a
// process starts from a seed of the clock (the VST3 SDK's static set-up
// seeds it) and which earlier tests of the same process move on: every test
// here starts from the same state, so what it hears does not depend on the
// run or on the tests before it.
class LadderAndPadRack : public ControllerTest
{
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        std::srand(1);
    }
};

TEST_F(LadderAndPadRack, MadeByNameIntoAChain)
{
    auto controller = MakeController();
    BuildLane(*controller, {"Test Synth", "VA Ladder", "WOOG Filter"});
    struct Case
    {
        int slot;
        const char* name;
        const std::type_info& module;
    };
    for (const Case& c : {Case{12, "Test Synth", typeid(StringsModule)}, Case{13, "VA Ladder", typeid(VALadderModule)},
                          Case{14, "WOOG Filter", typeid(WernerMoogModule)}})
    {
        ASSERT_NE(controller->GetSlot(c.slot), nullptr) << c.name;
        EXPECT_EQ(controller->GetSlot(c.slot)->GetName(), c.name);
        OndrelModule* module = ModuleIn(*controller, c.slot);
        ASSERT_NE(module, nullptr) << c.name;
        EXPECT_EQ(typeid(*module), c.module) << c.name;
    }
}

// The Test Synth sounds a played note through the rack; the WOOG Filter
// after it takes most of it away at its lowest cutoff.
TEST_F(LadderAndPadRack, TheyWorkInTheRunningRack)
{
    auto controller = MakeController();
    BuildLane(*controller, {"Test Synth", "WOOG Filter"});
    ParameterRecord* woog = controller->GetPlayer()->GetParameterBlock(13);
    woog[WernerMoogModule::kCutoff].SetValue(1.0);
    woog[WernerMoogModule::kFeedback].SetValue(0.0); // no self-oscillation at the corner
    woog[WernerMoogModule::kDrive].SetValue(0.0);
    controller->GetModuleHost()->SnapshotParameters();

    LaneRun run(*controller);
    run.tracker->AddVoice(4001, 57.0f, 90.0f, 0.6f);
    run.Blocks(40);
    const double open = run.Power(20 * 128);
    EXPECT_GT(open, 1e-6);
    for (size_t i = 0; i < run.left.size(); ++i)
        ASSERT_EQ(run.left[i], run.right[i]) << i; // the filter's left goes to both sides

    woog[WernerMoogModule::kCutoff].SetValue(0.0);
    controller->GetModuleHost()->SnapshotParameters();
    const size_t from = run.left.size() + 20 * 128;
    run.Blocks(40);
    EXPECT_LT(run.Power(from), 0.01 * open);
}

TEST_F(LadderAndPadRack, TheVALadderBoundsTheRackAudio)
{
    auto controller = MakeController();
    BuildLane(*controller, {"Test Synth", "VA Ladder"});
    ParameterRecord* synth = controller->GetPlayer()->GetParameterBlock(12);
    synth[BaseMOD::kAmp].SetValue(1.0);
    controller->GetModuleHost()->SnapshotParameters();
    LaneRun run(*controller);
    for (int i = 0; i < 6; ++i)
        run.tracker->AddVoice(4001 + i, 45.0f + 4.0f * float(i), 127.0f, 1.0f);
    run.Blocks(30);
    EXPECT_GT(run.Power(10 * 128), 1e-6);
    for (size_t i = 0; i < run.left.size(); ++i)
    {
        ASSERT_LE(std::fabs(run.left[i]), 1.0f) << i;
        ASSERT_EQ(run.left[i], run.right[i]) << i;
    }
}

TEST_F(LadderAndPadRack, ASavedPatchGivesTheirSettingsBack)
{
    const juce::File file = TestWorkFolder("tonvik-ladder-pad").getChildFile("Ladders.patch");
    {
        auto controller = MakeController();
        BuildLane(*controller, {"Test Synth", "VA Ladder", "WOOG Filter"});
        ParameterRecord* synth = controller->GetPlayer()->GetParameterBlock(12);
        synth[BaseMOD::kGlide].SetValue(0.70);
        synth[BaseMOD::kRelease].SetValue(0.20);
        ParameterRecord* woog = controller->GetPlayer()->GetParameterBlock(14);
        woog[WernerMoogModule::kCutoff].SetValue(0.30);
        woog[WernerMoogModule::kDamping].SetValue(0.80);
        woog[WernerMoogModule::kDrive].SetValue(0.60);
        ASSERT_TRUE(controller->SavePatch(file));
    }
    const std::string first = SavedPatchText(file);
    EXPECT_NE(first.find("host 12 : Test Synth"), std::string::npos) << first;
    EXPECT_NE(first.find("host 13 : VA Ladder"), std::string::npos) << first;
    EXPECT_NE(first.find("host 14 : WOOG Filter"), std::string::npos) << first;

    auto controller = MakeController();
    juce::String error;
    ASSERT_TRUE(controller->LoadPatch(file.getFullPathName().toStdString(), error)) << error;
    ASSERT_NE(ModuleIn<StringsModule>(*controller, 12), nullptr);
    ASSERT_NE(ModuleIn<VALadderModule>(*controller, 13), nullptr);
    ASSERT_NE(ModuleIn<WernerMoogModule>(*controller, 14), nullptr);
    const ParameterRecord* synth = controller->GetPlayer()->GetParameterBlock(12);
    EXPECT_FLOAT_EQ(synth[BaseMOD::kGlide].x1, 0.70f);
    EXPECT_FLOAT_EQ(synth[BaseMOD::kRelease].x1, 0.20f);
    EXPECT_EQ(synth[BaseMOD::kStrike].kind, 1); // the per-voice sources stay
    const ParameterRecord* woog = controller->GetPlayer()->GetParameterBlock(14);
    EXPECT_FLOAT_EQ(woog[WernerMoogModule::kCutoff].x1, 0.30f);
    EXPECT_FLOAT_EQ(woog[WernerMoogModule::kDamping].x1, 0.80f);
    EXPECT_FLOAT_EQ(woog[WernerMoogModule::kDrive].x1, 0.60f);

    // Saved again, the patch is the same: the VA Ladder comes back as it was.
    ASSERT_TRUE(controller->SavePatch(file));
    EXPECT_EQ(SavedPatchText(file), first);
    file.getParentDirectory().deleteRecursively();
}

// The INTRODUCTION patch makes the Test Synth in host 10 (its tables on this,
// the loading thread) beside the Poly Tuner in 11; a note the tracker plays
// sounds from the Test Synth, and is silent with the synth switched off.
TEST_F(LadderAndPadRack, TheIntroductionsTestSynthSoundsAPlayedNote)
{
    auto controller = MakeController();
    juce::String error;
    ASSERT_TRUE(controller->LoadPatch("INTRODUCTION", error)) << error;
    ASSERT_NE(controller->GetSlot(10), nullptr);
    EXPECT_EQ(controller->GetSlot(10)->GetName(), "Test Synth");
    EXPECT_EQ(controller->GetSlot(11)->GetName(), "Poly Tuner");
    ASSERT_NE(ModuleIn<StringsModule>(*controller, 10), nullptr);

    LaneRun run(*controller);
    run.tracker->AddVoice(4001, 57.0f, 90.0f);
    run.Blocks(20);
    const double sounding = run.Power(4 * 128);
    EXPECT_GT(sounding, 1e-6);

    controller->GetPlayer()->GetParameterBlock(10)[BaseMOD::kPower].SetValue(0.0);
    controller->GetModuleHost()->SnapshotParameters();
    run.Blocks(40);
    const size_t from = run.left.size() - 10 * 128;
    double rest = 0.0;
    for (size_t i = from; i < run.left.size(); ++i)
        rest += double(run.left[i]) * run.left[i] + double(run.right[i]) * run.right[i];
    EXPECT_EQ(rest, 0.0);
}
