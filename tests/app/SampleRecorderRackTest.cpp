// "Sample Recorder" in the running rack: made by name into a chain, a note
// played through the player is recorded and written at a reset, and a saved
// patch gives its two knobs back in a new controller with an empty take list
// while the recordings already written stay on disk.
#include "RackTestSupport.h"

#include "core/juce/UserDataDirectory.h"
#include "instruments/samplers/RipperModule.h"

#include <cmath>

using namespace apptest;

namespace
{
// The recorder in slot 12, one lane after the tracker.
void BuildRecorderRack(TonvikInterface& controller)
{
    BuildLaneRack(controller, "Recorder", {{12, "Sample Recorder"}});
}

juce::File Recordings()
{
    return GetUserDataFolder(Ripper::RipperModule::kFolder);
}
} // namespace

using SampleRecorderRack = ControllerTest;

TEST_F(SampleRecorderRack, APlayedNoteIsRecordedAndWrittenAtAReset)
{
    Recordings().deleteRecursively();
    auto controller = MakeController();
    BuildRecorderRack(*controller);
    ASSERT_NE(controller->GetSlot(12), nullptr);
    EXPECT_EQ(controller->GetSlot(12)->GetName(), "Sample Recorder");
    Ripper::RipperModule* recorder = ModuleIn<Ripper::RipperModule>(*controller, 12);
    ASSERT_NE(recorder, nullptr);

    RackRun run(*controller);
    run.tracker->AddVoice(4001, 45.0f, 90.0f);
    run.InputSine(0.3f, 110.0);
    double energy = 0.0;
    for (int b = 0; b < 40; ++b)
    {
        if (b == 39)
            recorder->RequestReset();
        run.Blocks(1);
        for (int i = 0; i < 128; ++i)
            if (b >= 20 && b < 39)
                energy += double(run.out.left[i]) * run.out.left[i];
        ASSERT_TRUE(recorder->WaitUntilAnalysed(30000));
    }
    EXPECT_EQ(recorder->GetSampleRate(), 48000.0);
    EXPECT_GT(energy, 0.01); // the resynthesis sings
    const juce::File take = Recordings().getChildFile("45_90.stereo");
    ASSERT_TRUE(take.existsAsFile());
    // Whole blocks of the note, from its onset up to the reset.
    EXPECT_EQ((take.getSize() - 16) % (8 * 128), 0);
    EXPECT_GE(take.getSize(), 16 + 8 * 30 * 128);
    EXPECT_LE(take.getSize(), 16 + 8 * 39 * 128);
    EXPECT_TRUE(recorder->GetAnalysis().GetTakes().IsEmpty());
    Recordings().deleteRecursively();
}

TEST_F(SampleRecorderRack, ASavedPatchGivesTheKnobsBackAndTheRecordingsStay)
{
    const juce::File file = TestWorkFolder("tonvik-recorder").getChildFile("Recorder.patch");
    ASSERT_TRUE(Recordings().createDirectory());
    const juce::File earlier = Recordings().getChildFile("52_97.stereo");
    ASSERT_TRUE(earlier.replaceWithText("earlier take"));
    {
        auto controller = MakeController();
        BuildRecorderRack(*controller);
        ASSERT_NE(ModuleIn<Ripper::RipperModule>(*controller, 12), nullptr);
        controller->GetPlayer()->GetParameterBlock(12)[0].SetValue(0.30);
        controller->GetPlayer()->GetParameterBlock(12)[1].SetValue(0.70);
        ASSERT_TRUE(controller->SavePatch(file));
    }
    const std::string text = SavedPatchText(file);
    EXPECT_NE(text.find("Sample Recorder"), std::string::npos) << text;

    auto controller = MakeController();
    juce::String error;
    ASSERT_TRUE(controller->LoadPatch(file.getFullPathName().toStdString(), error)) << error;
    Ripper::RipperModule* recorder = ModuleIn<Ripper::RipperModule>(*controller, 12);
    ASSERT_NE(recorder, nullptr);
    const ParameterRecord* block = controller->GetPlayer()->GetParameterBlock(12);
    EXPECT_FLOAT_EQ(block[0].x1, 0.30f);
    EXPECT_FLOAT_EQ(block[1].x1, 0.70f);
    EXPECT_TRUE(recorder->GetAnalysis().GetTakes().IsEmpty());
    EXPECT_TRUE(earlier.existsAsFile());
    EXPECT_EQ(earlier.loadFileAsString(), "earlier take");
    file.getParentDirectory().deleteRecursively();
    Recordings().deleteRecursively();
}
