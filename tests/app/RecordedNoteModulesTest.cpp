// "All Notes" and "Soundstage" in the running rack: made by name into a
// chain, saved with All Notes' folder and its cabled "enable" and the
// soundstage's knob and loaded back into a new controller, and the "Rigplex"
// INTRODUCTION patch's All Notes in host 1 sounding a loaded folder.
#include "RackTestSupport.h"

#include "core/ByteBuffer.h"
#include "framework/ModuleHostProcessor.h"
#include "instruments/samplers/AllNotesModule.h"
#include "instruments/samplers/RipperTakeList.h"
#include "modules/audio/SoundstageModule.h"

#include <typeinfo>

using namespace apptest;

// Named, not anonymous: the unity build puts these files together with
// others that have helpers of the same names.
namespace recordednotemodulestest
{
// A folder holding one take of note 36 at velocity 81: a steady 0.25 on the
// left and -0.25 on the right for 20,000 frames.
juce::File MakeTakeFolder(const juce::File& parent)
{
    const juce::File folder = parent.getChildFile("takes");
    folder.createDirectory();
    StereoSample take;
    take.note = 36;
    take.velocity = 81;
    take.left.assign(20000, 0.25f);
    take.right.assign(20000, -0.25f);
    ByteBuffer bytes;
    Ripper::TakeList::Encode(take, bytes);
    folder.getChildFile(Ripper::TakeList::FileName(take)).replaceWithData(bytes.data, size_t(bytes.size));
    return folder;
}

// Slots 12 (All Notes), 13 (Soundstage) and a Transpose in 15, one lane.
void BuildRack(TonvikInterface& controller)
{
    BuildLaneRack(controller, "Recorded", {{12, "All Notes"}, {13, "Soundstage"}, {15, "Transpose"}});
}

using RecordedNoteModules = ControllerTest;

TEST_F(RecordedNoteModules, MadeByNameIntoAChain)
{
    auto controller = MakeController();
    BuildRack(*controller);
    ASSERT_NO_FATAL_FAILURE(ExpectMadeModules(*controller, {{12, "All Notes", typeid(AllNotesModule)},
                                                            {13, "Soundstage", typeid(Soundstage::SoundstageModule)}}));
    EXPECT_TRUE(controller->GetSlot(12)->isMidiEffect());
}

TEST_F(RecordedNoteModules, ASavedPatchGivesTheFolderTheCableAndTheKnobBack)
{
    const juce::File work = TestWorkFolder("tonvik-recorded-notes");
    const juce::File takes = MakeTakeFolder(work);
    const juce::File file = work.getChildFile("Recorded.patch");
    {
        auto controller = MakeController();
        BuildRack(*controller);
        auto* allNotes = ModuleIn<AllNotesModule>(*controller, 12);
        ASSERT_NE(allNotes, nullptr);
        EXPECT_EQ(controller->GetPlayer()->GetSlot(12).LoadResource(
                      takes.getChildFile("36_81.stereo").getFullPathName().toStdString()),
                  "");
        ASSERT_TRUE(controller->GetModuleHost()->ConnectParameters(15, 7, 12, 0));
        controller->GetPlayer()->GetParameterBlock(13)[0].SetValue(0.30);
        ASSERT_TRUE(controller->SavePatch(file));
    }
    const std::string first = SavedPatchText(file);
    EXPECT_NE(first.find("host 12 : All Notes"), std::string::npos) << first;
    EXPECT_NE(first.find("folder : \"" + takes.getFullPathName().toStdString() + "\""), std::string::npos) << first;
    EXPECT_NE(first.find("host 13 : Soundstage"), std::string::npos) << first;

    auto controller = MakeController();
    juce::String error;
    ASSERT_TRUE(controller->LoadPatch(file.getFullPathName().toStdString(), error)) << error;
    auto* allNotes = ModuleIn<AllNotesModule>(*controller, 12);
    ASSERT_NE(allNotes, nullptr);
    EXPECT_EQ(allNotes->GetFolder(), takes.getFullPathName().toStdString());
    ASSERT_NE(allNotes->GetInstalledSamples(), nullptr);
    EXPECT_EQ(allNotes->GetInstalledSamples()->records.size(), 1u);
    const ParameterRecord* enable = controller->GetPlayer()->GetParameterBlock(12);
    EXPECT_EQ(enable[0].kind, kCableKind);
    EXPECT_EQ(controller->GetModuleHost()->FindParameter(enable[0]), std::make_pair(15, 7));
    ASSERT_NE(ModuleIn<Soundstage::SoundstageModule>(*controller, 13), nullptr);
    EXPECT_FLOAT_EQ(controller->GetPlayer()->GetParameterBlock(13)[0].x1, 0.30f);

    // Saved again, the patch is the same.
    ASSERT_TRUE(controller->SavePatch(file));
    EXPECT_EQ(SavedPatchText(file), first);
    work.deleteRecursively();
}

// The "Rigplex" INTRODUCTION puts All Notes into host 1; with a folder
// loaded and WALK pressed, its first note sounds through the rack.
TEST_F(RecordedNoteModules, RigplexIntroductionWalksALoadedFolder)
{
    const juce::File work = TestWorkFolder("tonvik-rigplex");
    const juce::File takes = MakeTakeFolder(work);
    auto controller = MakeController(juce::AudioProcessor::wrapperType_VST3, "Rigplex");
    juce::String error;
    ASSERT_TRUE(controller->LoadPatch("INTRODUCTION", error)) << error;
    ASSERT_NE(controller->GetSlot(1), nullptr);
    EXPECT_EQ(controller->GetSlot(1)->GetName(), "All Notes");
    auto* allNotes = ModuleIn<AllNotesModule>(*controller, 1);
    ASSERT_NE(allNotes, nullptr);
    EXPECT_EQ(controller->GetPlayer()->GetSlot(1).LoadResource(
                  takes.getChildFile("36_81.stereo").getFullPathName().toStdString()),
              "");
    allNotes->PressWalk();

    RackAudio audio(*controller);
    audio.Run(1321, 0.0f);
    const SignalBlock::StereoArea& silent = audio.Run(1, 0.0f);
    EXPECT_EQ(silent.left[5], 0.0f);
    EXPECT_EQ(allNotes->GetWalkFrame().notes.count, 0);
    const SignalBlock::StereoArea& out = audio.Run(3, 0.0f); // note 36 sounds from block 1323
    ASSERT_EQ(allNotes->GetWalkFrame().notes.count, 1);
    EXPECT_EQ(allNotes->GetWalkFrame().notes.voices[0].note, 36);
    float peak = 0.0f;
    for (int i = 0; i < 128; ++i)
        peak = std::max({peak, std::fabs(out.left[i]), std::fabs(out.right[i])});
    EXPECT_GT(peak, 0.01f);
    work.deleteRecursively();
}
} // namespace recordednotemodulestest
