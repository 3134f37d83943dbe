// "Delay" in the running rack: made by name into the free place of chain B of
// the default rack, it echoes a guitar note rendered by fluidsynth 22,050
// samples later at 44.1 kHz, before and after the patch goes through a file;
// a saved patch gives its settings, its cable and its port back.
#include "RackTestSupport.h"

#include "effects/ATKDelayModule.h"

#include <algorithm>
#include <cmath>

using namespace apptest;

namespace
{
constexpr int kDelayHost = 13; // chain B: [12, -, 14, 15]
constexpr int kRate = 44100;
constexpr float kChainBGain = 0.70710678f; // the mixer's default for chain B

// The default rack with "Delay" made into host 13 and put into chain B's
// empty place.
void BuildDelayRack(TonvikInterface& controller)
{
    controller.BuildDefaultRack({});
    ASSERT_EQ(controller.GetPlayer()->GetRoutes().children.at(2).children.size(), 4u);
    PlaceInLane(controller, kDelayHost, "Delay", 2, 1);
}

// What chain B plays with the delay's defaults: p[n] = x[n] + 0.25 p[n - 22050],
// heard at the mixer's 0.7071.
void ExpectEchoedNote(const std::vector<float>& note, const std::vector<float>& heard, const std::string& what)
{
    ASSERT_GE(heard.size(), note.size());
    std::vector<float> p(note.size());
    float peak = 0.0f, echoPeak = 0.0f;
    for (size_t n = 0; n < note.size(); ++n)
    {
        p[n] = note[n] + (n >= 22050 ? 0.25f * p[n - 22050] : 0.0f);
        peak = std::max(peak, std::fabs(note[n]));
    }
    ASSERT_GT(peak, 0.01f) << "fluidsynth gave no note";
    for (size_t n = 128; n < note.size(); ++n)
    {
        ASSERT_NEAR(heard[n], kChainBGain * p[n], 2e-4f * peak) << what << ", sample " << n;
        if (n >= 22050 + 4410 && n < 22050 + 4410 + 13230)
            echoPeak = std::max(echoPeak, std::fabs(heard[n] - kChainBGain * note[n]));
    }
    EXPECT_GT(echoPeak, 0.2f * kChainBGain * peak) << what << ": no echo heard";
}
} // namespace

using DelayRack = ControllerTest;

TEST_F(DelayRack, MadeByNameItEchoesAGuitarNote22050SamplesLaterAlsoAfterAPatchRoundTrip)
{
    if (!fluidtest::HaveRenderer())
        GTEST_SKIP() << "fluidsynth or " << fluidtest::kSoundFont << " missing";
    const std::vector<float> note = GuitarNote(kRate, 1.2);
    const juce::File file = TestWorkFolder("tonvik-delay").getChildFile("Echo.patch");
    {
        auto controller = MakeController();
        // The device is open before the patch is made, as in the program.
        controller->GetEngine()->Prepare(kRate);
        BuildDelayRack(*controller);
        ATKDelayModule* delay = ModuleIn<ATKDelayModule>(*controller, kDelayHost);
        ASSERT_NE(delay, nullptr);
        EXPECT_EQ(controller->GetSlot(kDelayHost)->GetName(), "Delay");
        ASSERT_NE(delay->InstalledUnits(), nullptr);
        EXPECT_EQ(delay->InstalledUnits()->sampleRate, kRate);
        ExpectEchoedNote(note, PlayThroughRack(*controller, note, kRate), "made by name");
        ASSERT_TRUE(controller->SavePatch(file));
    }
    // Loaded before the engine has a rate: the units come with the first block.
    auto controller = MakeController();
    juce::String error;
    ASSERT_TRUE(controller->LoadPatch(file.getFullPathName().toStdString(), error)) << error;
    ASSERT_NE(ModuleIn<ATKDelayModule>(*controller, kDelayHost), nullptr);
    ExpectEchoedNote(note, PlayThroughRack(*controller, note, kRate), "loaded from the patch");
    file.getParentDirectory().deleteRecursively();
}

TEST_F(DelayRack, ASavedPatchGivesSettingsAndCableBack)
{
    const juce::File file = TestWorkFolder("tonvik-delay").getChildFile("Settings.patch");
    {
        auto controller = MakeController();
        BuildDelayRack(*controller);
        ATKDelayModule* delay = ModuleIn<ATKDelayModule>(*controller, kDelayHost);
        ASSERT_NE(delay, nullptr);
        delay->SetParameter(ATKDelayModule::kDelayTime, 0.30);
        delay->SetParameter(ATKDelayModule::kFeedback, 0.60);
        delay->SetParameter(ATKDelayModule::kSlapback, 1.0);
        ASSERT_TRUE(controller->GetModuleHost()->ConnectParameters(14, 2, kDelayHost, ATKDelayModule::kDryWet));
        ASSERT_TRUE(controller->SavePatch(file));
    }
    const std::string text = SavedPatchText(file);
    EXPECT_NE(text.find("host 13 : Delay"), std::string::npos) << text;
    EXPECT_NE(text.find("delaytime : 0.30"), std::string::npos) << text;
    EXPECT_NE(text.find("feedback : 0.60"), std::string::npos) << text;
    EXPECT_NE(text.find("slapback : 1.00"), std::string::npos) << text;

    auto controller = MakeController();
    juce::String error;
    ASSERT_TRUE(controller->LoadPatch(file.getFullPathName().toStdString(), error)) << error;
    ATKDelayModule* delay = ModuleIn<ATKDelayModule>(*controller, kDelayHost);
    ASSERT_NE(delay, nullptr);
    EXPECT_EQ(controller->GetSlot(kDelayHost)->GetName(), "Delay");
    const ParameterRecord* records = controller->GetPlayer()->GetParameterBlock(kDelayHost);
    EXPECT_FLOAT_EQ(records[ATKDelayModule::kDelayTime].x1, 0.30f);
    EXPECT_FLOAT_EQ(records[ATKDelayModule::kFeedback].x1, 0.60f);
    EXPECT_FLOAT_EQ(records[ATKDelayModule::kSlapback].x1, 1.0f);
    EXPECT_EQ(records[ATKDelayModule::kDryWet].kind, kCableKind);
    EXPECT_EQ(controller->GetModuleHost()->FindParameter(records[ATKDelayModule::kDryWet]), std::make_pair(14, 2));
    EXPECT_EQ(controller->GetPlayer()->GetPortType(kDelayHost, ATKDelayModule::kDryWet), 4);
    EXPECT_FLOAT_EQ(delay->GetDelayTimeSetting(), 0.30f);
    EXPECT_FLOAT_EQ(delay->GetFeedbackSetting(), 0.60f);
    EXPECT_FLOAT_EQ(delay->GetSlapbackSetting(), 1.0f);

    // Saved again, the patch is the same.
    ASSERT_TRUE(controller->SavePatch(file));
    EXPECT_EQ(SavedPatchText(file), text);
    file.getParentDirectory().deleteRecursively();
}
