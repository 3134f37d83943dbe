// "Gain", "Poly Tuner" and "Record Wav" in the running rack: made by name
// into a chain, saved with their knobs and cables and loaded back into a new
// controller; the built-in INTRODUCTION patch's tuner draws a played note.
#include "RackTestSupport.h"

#include "framework/ModuleHostProcessor.h"
#include "framework/SecretModuleAPI.h"
#include "modules/audio/GainModule.h"
#include "modules/audio/PolyTunerModule.h"
#include "modules/audio/RecordWavModule.h"

#include <typeinfo>

using namespace apptest;

namespace
{
// Slots 12 (Gain), 13 (Poly Tuner), 14 (Record Wav) and a Transpose in 15
// whose switch drives the gain's, all in one lane after the tracker.
void BuildUtilityRack(TonvikInterface& controller)
{
    BuildLaneRack(controller, "Utilities", {{12, "Gain"}, {13, "Poly Tuner"}, {14, "Record Wav"}, {15, "Transpose"}});
}
} // namespace

using AudioUtilityModules = ControllerTest;

// In the running rack the gain's note pass comes before the tuner's frame
// reading, and the recorder takes the rack audio at its place.
TEST_F(AudioUtilityModules, TheyWorkInTheRunningRack)
{
    auto controller = MakeController();
    BuildUtilityRack(*controller);
    auto* tuner = ModuleIn<PolyTunerModule>(*controller, 13);
    auto* recorder = ModuleIn<RecordWavModule>(*controller, 14);
    ASSERT_NE(tuner, nullptr);
    ASSERT_NE(recorder, nullptr);
    ParameterRecord* gain = controller->GetPlayer()->GetParameterBlock(12);
    controller->GetPlayer()->GetParameterBlock(14)[RecordWavModule::kRecord].SetValue(1.0);
    controller->GetModuleHost()->SnapshotParameters();

    RackRun run(*controller);
    run.tracker->AddVoice(4001, 45.0f, 90.0f);
    run.tracker->AddVoice(4002, 52.0f, 80.0f);
    run.Blocks(4);
    EXPECT_EQ(tuner->GetLineCount(), 2);
    EXPECT_EQ(recorder->GetRecordedFrames(), 4 * 128);

    gain[GainModule::kGain].SetValue(0.0);             // muted: the notes leave at once
    controller->GetModuleHost()->SnapshotParameters(); // as the rack view does every frame
    run.Blocks(2);
    EXPECT_EQ(tuner->GetLineCount(), 0);
    EXPECT_EQ(recorder->GetRecordedFrames(), 6 * 128);
    controller->GetPlayer()->GetParameterBlock(14)[RecordWavModule::kRecord].SetValue(0.0);
}

TEST_F(AudioUtilityModules, MadeByNameIntoAChain)
{
    auto controller = MakeController();
    BuildUtilityRack(*controller);
    ASSERT_NO_FATAL_FAILURE(ExpectMadeModules(*controller, {{12, "Gain", typeid(GainModule)},
                                                            {13, "Poly Tuner", typeid(PolyTunerModule)},
                                                            {14, "Record Wav", typeid(RecordWavModule)}}));
    for (const int slot : {12, 13, 14})
        EXPECT_NE(controller->GetPlayer()->GetHost(slot).moduleId.load(), 0) << slot;
}

TEST_F(AudioUtilityModules, ASavedPatchGivesKnobsAndTheCableBack)
{
    const juce::File file = TestWorkFolder("tonvik-audio-utilities").getChildFile("Utilities.patch");
    {
        auto controller = MakeController();
        BuildUtilityRack(*controller);
        ParameterRecord* gain = controller->GetPlayer()->GetParameterBlock(12);
        gain[GainModule::kGain].SetValue(0.50);
        ASSERT_TRUE(controller->GetModuleHost()->ConnectParameters(15, 7, 12, GainModule::kEnable));
        controller->GetPlayer()->GetParameterBlock(14)[RecordWavModule::kGain].SetValue(0.60);
        ASSERT_TRUE(controller->SavePatch(file));
    }
    const std::string first = SavedPatchText(file);
    EXPECT_NE(first.find("host 12 : Gain"), std::string::npos) << first;
    EXPECT_NE(first.find("gain : 0.50"), std::string::npos) << first;
    EXPECT_NE(first.find("host 13 : Poly Tuner"), std::string::npos) << first;
    EXPECT_NE(first.find("host 14 : Record Wav"), std::string::npos) << first;
    EXPECT_NE(first.find("p1 : 0.60"), std::string::npos) << first;

    auto controller = MakeController();
    juce::String error;
    ASSERT_TRUE(controller->LoadPatch(file.getFullPathName().toStdString(), error)) << error;
    EXPECT_EQ(controller->GetSlot(12)->GetName(), "Gain");
    EXPECT_EQ(controller->GetSlot(13)->GetName(), "Poly Tuner");
    EXPECT_EQ(controller->GetSlot(14)->GetName(), "Record Wav");
    ASSERT_NE(ModuleIn<GainModule>(*controller, 12), nullptr);
    ASSERT_NE(ModuleIn<PolyTunerModule>(*controller, 13), nullptr);
    ASSERT_NE(ModuleIn<RecordWavModule>(*controller, 14), nullptr);
    const ParameterRecord* gain = controller->GetPlayer()->GetParameterBlock(12);
    EXPECT_FLOAT_EQ(gain[GainModule::kGain].x1, 0.50f);
    EXPECT_EQ(gain[GainModule::kEnable].kind, kCableKind);
    EXPECT_EQ(controller->GetModuleHost()->FindParameter(gain[GainModule::kEnable]), std::make_pair(15, 7));
    EXPECT_FLOAT_EQ(controller->GetPlayer()->GetParameterBlock(14)[RecordWavModule::kGain].x1, 0.60f);
    EXPECT_DOUBLE_EQ(controller->GetPlayer()->GetParameterBlock(14)[RecordWavModule::kRecord].Value(), 0.0);

    // Saved again, the patch is the same: the tuner comes back as it was.
    ASSERT_TRUE(controller->SavePatch(file));
    EXPECT_EQ(SavedPatchText(file), first);
    file.getParentDirectory().deleteRecursively();
}

// The INTRODUCTION patch puts the tuner in host 11, after the transposer and
// the sustainer; a note the tracker plays reaches it through the rack and
// the next paint draws its line.
TEST_F(AudioUtilityModules, TheIntroductionsTunerDrawsAPlayedNote)
{
    auto controller = MakeController();
    juce::String error;
    ASSERT_TRUE(controller->LoadPatch("INTRODUCTION", error)) << error;
    ASSERT_NE(controller->GetSlot(11), nullptr);
    EXPECT_EQ(controller->GetSlot(11)->GetName(), "Poly Tuner");
    auto* host = dynamic_cast<ModuleHostProcessor*>(controller->GetSlot(11).get());
    ASSERT_NE(host, nullptr);
    auto* tuner = dynamic_cast<PolyTunerModule*>(host->GetModule());
    ASSERT_NE(tuner, nullptr);

    RackRun run(*controller);
    run.tracker->AddVoice(4001, 57.2f, 90.0f);
    run.Blocks(4);
    ASSERT_EQ(tuner->GetLineCount(), 1);

    MouseState mouse;
    KeyState keys;
    const Sprite panel(0, 0), display(200, 120);
    host->Paint(panel, display, mouse, keys, nullptr);
    auto* api = dynamic_cast<SecretModuleAPI*>(host->GetModuleAPI());
    ASSERT_NE(api, nullptr);
    std::vector<float> xs;
    for (const Sprite& s : api->GetSprites())
        if ((s.kind & kSpriteStyledLine) != 0 && SecretModuleAPI::LinePointCount(s) == 2)
            xs.push_back(SecretModuleAPI::LinePoints(s)[0]);
    ASSERT_EQ(xs.size(), 1u);
    int low = 0, high = 0;
    controller->GetModuleHost()->GetNoteRange(low, high);
    // The transposer and the sustainer keep the pitch (their switches are off).
    EXPECT_NEAR(xs[0], PolyTunerModule::LineX(57.2f, low), 1e-5f);
}
