// "Code" in the running rack: made by name into a chain, saved in a patch
// with its kind, release and a cabled switch and loaded back into a new
// controller, and holding a chord the tracker lets go of on its way to a
// tuner further down the lane.
#include "RackTestSupport.h"

#include "framework/ModuleHostProcessor.h"
#include "modules/audio/CodeModule.h"
#include "modules/audio/PolyTunerModule.h"

#include <typeinfo>

using namespace apptest;

namespace
{
constexpr int kCodeSlot = 12;
constexpr int kTunerSlot = 13;
constexpr int kSourceSlot = 15;

// Code, then a Poly Tuner, then a Transpose (whose switch the tests cable to
// the Code's), in one lane after the tracker.
void BuildCodeRack(TonvikInterface& controller)
{
    BuildLaneRack(controller, "Code", {{kCodeSlot, "Code"}, {kTunerSlot, "Poly Tuner"}, {kSourceSlot, "Transpose"}});
}
} // namespace

using CodeRack = ControllerTest;

TEST_F(CodeRack, MadeByNameIntoAChain)
{
    auto controller = MakeController();
    BuildCodeRack(*controller);
    ASSERT_NE(controller->GetSlot(kCodeSlot), nullptr);
    EXPECT_EQ(controller->GetSlot(kCodeSlot)->GetName(), "Code");
    OndrelModule* module = ModuleIn(*controller, kCodeSlot);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(typeid(*module), typeid(CodeModule));
    EXPECT_NE(controller->GetPlayer()->GetHost(kCodeSlot).moduleId.load(), 0);
}

TEST_F(CodeRack, ASavedPatchGivesTheKindTheReleaseAndTheSwitchCableBack)
{
    const juce::File file = TestWorkFolder("tonvik-code").getChildFile("Code.patch");
    {
        auto controller = MakeController();
        BuildCodeRack(*controller);
        auto* code = ModuleIn<CodeModule>(*controller, kCodeSlot);
        ASSERT_NE(code, nullptr);
        code->selector.DoAction(CodeModule::kPianoType);
        controller->GetPlayer()->GetParameterBlock(kCodeSlot)[CodeModule::kRelease].SetValue(0.50);
        ASSERT_TRUE(controller->GetModuleHost()->ConnectParameters(kSourceSlot, 7, kCodeSlot, CodeModule::kSwitch));
        ASSERT_TRUE(controller->SavePatch(file));
    }
    const std::string first = SavedPatchText(file);
    EXPECT_NE(first.find("host 12 : Code"), std::string::npos) << first;
    EXPECT_NE(first.find("kind : 1"), std::string::npos) << first;
    EXPECT_NE(first.find("release : 0.50"), std::string::npos) << first;
    EXPECT_NE(first.find("switch : Cable"), std::string::npos) << first;

    auto controller = MakeController();
    juce::String error;
    ASSERT_TRUE(controller->LoadPatch(file.getFullPathName().toStdString(), error)) << error;
    EXPECT_EQ(controller->GetSlot(kCodeSlot)->GetName(), "Code");
    auto* code = ModuleIn<CodeModule>(*controller, kCodeSlot);
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->kind.load(), CodeModule::kPianoType);
    const ParameterRecord* records = controller->GetPlayer()->GetParameterBlock(kCodeSlot);
    EXPECT_FLOAT_EQ(records[CodeModule::kRelease].x1, 0.50f);
    EXPECT_EQ(records[CodeModule::kSwitch].kind, kCableKind);
    EXPECT_EQ(controller->GetModuleHost()->FindParameter(records[CodeModule::kSwitch]), std::make_pair(kSourceSlot, 7));

    // Saved again, the patch is the same.
    ASSERT_TRUE(controller->SavePatch(file));
    EXPECT_EQ(SavedPatchText(file), first);
    file.getParentDirectory().deleteRecursively();
}

// The tracker lets go of a chord: with the switch on the tuner after the
// Code module still shows it; switched off, the notes leave.
TEST_F(CodeRack, TheRunningRackHoldsAReleasedChord)
{
    auto controller = MakeController();
    BuildCodeRack(*controller);
    auto* tuner = ModuleIn<PolyTunerModule>(*controller, kTunerSlot);
    auto* code = ModuleIn<CodeModule>(*controller, kCodeSlot);
    ASSERT_NE(tuner, nullptr);
    ASSERT_NE(code, nullptr);
    ParameterRecord* records = controller->GetPlayer()->GetParameterBlock(kCodeSlot);
    records[CodeModule::kSwitch].SetValue(1.0);
    controller->GetModuleHost()->SnapshotParameters();

    RackRun run(*controller);
    run.tracker->AddVoice(4001, 45.0f, 90.0f);
    run.tracker->AddVoice(4002, 49.2f, 80.0f);
    run.tracker->AddVoice(4003, 52.0f, 70.0f);
    run.Blocks(4);
    EXPECT_EQ(tuner->GetLineCount(), 3);

    run.tracker->out.notes.count = 0; // the player lets go of the chord
    run.Blocks(20);
    ASSERT_EQ(tuner->GetLineCount(), 3);
    EXPECT_NEAR(tuner->GetMeanPitch(1), 49.0f, 1e-4); // on its semitone
    EXPECT_GT(code->holdLevel.load(), 0.0f);

    records[CodeModule::kSwitch].SetValue(0.0);
    controller->GetModuleHost()->SnapshotParameters();
    run.Blocks(2);
    EXPECT_EQ(tuner->GetLineCount(), 0);
    EXPECT_EQ(code->holdLevel.load(), 0.0f);
}
