// "Chorus" and "Flanger" in the running rack: made by name into the free
// place of chain B of the default rack, they colour a guitar note rendered
// by fluidsynth and stay finite at 44.1 and 48 kHz; a patch saved with both
// turned gives their values back and sounds the same after loading.
#include "RackTestSupport.h"

#include "effects/ATKChorusModule.h"
#include "effects/MDAFlangerModule.h"
#include "framework/ModuleHostProcessor.h"

#include <algorithm>
#include <cmath>

using namespace apptest;

namespace
{
constexpr int kEffectHost = 13; // chain B: [12, -, 14, 15]
constexpr int kSecondHost = 28; // the last chain: [26, 27, -, -, -, 31]
} // namespace

using ChorusFlangerRack = ControllerTest;

// Each effect is compared with a render of the same note through the default rack without it.
// Every render gets a new controller, so no knob or sound left over from one run can reach the
// next, and the whole comparison is repeated for each sample rate.
TEST_F(ChorusFlangerRack, EachMadeByNameColoursAGuitarNoteAndStaysFinite)
{
    if (!fluidtest::HaveRenderer())
        GTEST_SKIP() << "fluidsynth or " << fluidtest::kSoundFont << " missing";
    for (const int rate : {44100, 48000})
    {
        const std::vector<float> note = GuitarNote(rate, 1.0);
        // A silent note would make the limits further down meaningless, since they scale with the
        // peak.
        ASSERT_GT(PeakOf(note), 0.01f) << "fluidsynth gave no note";
        std::vector<float> plain;
        {
            auto controller = MakeController();
            controller->GetEngine()->Prepare(rate);
            controller->BuildDefaultRack({});
            plain = PlayThroughRack(*controller, note, rate);
        }
        for (const char* name : {"Chorus", "Flanger"})
        {
            auto controller = MakeController();
            controller->GetEngine()->Prepare(rate);
            controller->BuildDefaultRack({});
            // Counted from zero, chain 2 is the one that starts at host 12, and position 1 in it
            // is host 13.
            PlaceInLane(*controller, kEffectHost, name, 2, 1);
            EXPECT_EQ(controller->GetSlot(kEffectHost)->GetName(), name);
            // The name alone does not prove which class was made, so the module is also looked up
            // by its type.
            const bool made = std::string(name) == "Chorus"
                                  ? ModuleIn<ATKChorusModule>(*controller, kEffectHost) != nullptr
                                  : ModuleIn<MDAFlangerModule>(*controller, kEffectHost) != nullptr;
            ASSERT_TRUE(made) << name;
            const std::vector<float> heard = PlayThroughRack(*controller, note, rate);
            float difference = 0.0f;
            // The two renders are compared index by index, so the plain one must be at least as
            // long as the one with the effect.
            for (size_t n = 0; n < heard.size(); ++n)
            {
                // Checked before the maximum is taken, because std::max with a NaN as its second
                // argument returns the first and would hide it.
                ASSERT_TRUE(std::isfinite(heard[n])) << name << " at " << rate << ", sample " << n;
                difference = std::max(difference, std::fabs(heard[n] - plain[n]));
            }
            // For a plain peak of 0.2 the largest gap between two samples must exceed 0.01, and
            // the peak with the effect must stay below 0.8.
            EXPECT_GT(difference, 0.05f * PeakOf(plain)) << name << " at " << rate << ": not heard";
            EXPECT_LT(PeakOf(heard), 4.0f * PeakOf(plain)) << name << " at " << rate;
        }
    }
}

// Carries the settings through a file from one controller to another and checks them at three
// levels: the parameter records, the saved text and the rendered sound. The first controller ends
// with its block, so the second can only know the values from the file.
TEST_F(ChorusFlangerRack, ASavedPatchGivesTheValuesBackAndSoundsTheSame)
{
    if (!fluidtest::HaveRenderer())
        GTEST_SKIP() << "fluidsynth or " << fluidtest::kSoundFont << " missing";
    constexpr int kRate = 44100;
    const std::vector<float> note = GuitarNote(kRate, 1.0);
    const juce::File file = TestWorkFolder("tonvik-chorus-flanger").getChildFile("Swirl.patch");
    std::vector<float> before;
    {
        auto controller = MakeController();
        controller->GetEngine()->Prepare(kRate);
        controller->BuildDefaultRack({});
        PlaceInLane(*controller, kEffectHost, "Chorus", 2, 1);
        // Chain 4 starts at host 26, so position 2 is host 28.
        PlaceInLane(*controller, kSecondHost, "Flanger", 4, 2);
        auto* chorus = ModuleIn<ATKChorusModule>(*controller, kEffectHost);
        auto* flanger = ModuleIn<MDAFlangerModule>(*controller, kSecondHost);
        ASSERT_NE(chorus, nullptr);
        ASSERT_NE(flanger, nullptr);
        // Six settings with values chosen so that no two parameters of the same module share one;
        // a mix-up between depth, rate and mix would show.
        chorus->SetParameter(ATKChorusModule::kDepth, 0.70);
        chorus->SetParameter(ATKChorusModule::kRate, 0.20);
        chorus->SetParameter(ATKChorusModule::kDryWet, 0.40);
        flanger->SetParameter(MDAFlangerModule::kDepth, 0.60);
        flanger->SetParameter(MDAFlangerModule::kRate, 0.30);
        flanger->SetParameter(MDAFlangerModule::kDryWet, 0.50);
        ASSERT_TRUE(controller->SavePatch(file));
        before = PlayThroughRack(*controller, note, kRate);
    }
    // Kept in memory because the second save writes over the same file.
    const std::string text = SavedPatchText(file);
    EXPECT_NE(text.find("host 13 : Chorus"), std::string::npos) << text;
    EXPECT_NE(text.find("host 28 : Flanger"), std::string::npos) << text;

    auto controller = MakeController();
    juce::String error;
    ASSERT_TRUE(controller->LoadPatch(file.getFullPathName().toStdString(), error)) << error;
    auto* chorus = ModuleIn<ATKChorusModule>(*controller, kEffectHost);
    auto* flanger = ModuleIn<MDAFlangerModule>(*controller, kSecondHost);
    ASSERT_NE(chorus, nullptr);
    ASSERT_NE(flanger, nullptr);
    const ParameterRecord* c = controller->GetPlayer()->GetParameterBlock(kEffectHost);
    const ParameterRecord* f = controller->GetPlayer()->GetParameterBlock(kSecondHost);
    // The records are checked straight after loading; the modules' own settings are checked
    // further down, once the rack has played with them.
    EXPECT_FLOAT_EQ(c[ATKChorusModule::kDepth].x1, 0.70f);
    EXPECT_FLOAT_EQ(c[ATKChorusModule::kRate].x1, 0.20f);
    EXPECT_FLOAT_EQ(c[ATKChorusModule::kDryWet].x1, 0.40f);
    EXPECT_FLOAT_EQ(f[MDAFlangerModule::kDepth].x1, 0.60f);
    EXPECT_FLOAT_EQ(f[MDAFlangerModule::kRate].x1, 0.30f);
    EXPECT_FLOAT_EQ(f[MDAFlangerModule::kDryWet].x1, 0.50f);

    // Saved again, the two modules' blocks are the same.
    ASSERT_TRUE(controller->SavePatch(file));
    const std::string again = SavedPatchText(file);
    // Each pair names a module's heading and the next heading in the file. After host 28 that is
    // host 31, because 29 and 30 are empty in the last chain.
    for (const auto& [from, to] :
         {std::make_pair("host 13 : Chorus", "host 14"), std::make_pair("host 28 : Flanger", "host 31")})
    {
        const size_t at = text.find(from), atAgain = again.find(from);
        ASSERT_NE(atAgain, std::string::npos) << again;
        // Cuts out the text from one heading up to the next in both saves. The start differs
        // between them if anything earlier in the file has changed length, so each save uses its
        // own positions.
        EXPECT_EQ(again.substr(atAgain, again.find(to) - atAgain), text.substr(at, text.find(to) - at));
    }

    const std::vector<float> after = PlayThroughRack(*controller, note, kRate);
    EXPECT_FLOAT_EQ(chorus->GetDepthSetting(), 0.70f);
    EXPECT_FLOAT_EQ(chorus->GetRateSetting(), 0.20f);
    EXPECT_FLOAT_EQ(chorus->GetDryWetSetting(), 0.40f);
    EXPECT_FLOAT_EQ(flanger->GetSetting(MDAFlangerModule::kDepth), 0.60f);
    EXPECT_FLOAT_EQ(flanger->GetSetting(MDAFlangerModule::kRate), 0.30f);
    EXPECT_FLOAT_EQ(flanger->GetSetting(MDAFlangerModule::kDryWet), 0.50f);
    // The strictest check of the test: the note has to come out as it did before saving, so any
    // sound-shaping value lost on the way would count.
    ExpectSameSamples(after, before);

    // Reached only when no ASSERT has ended the test early, so a failed run can leave its patch
    // file behind to look at.
    file.getParentDirectory().deleteRecursively();
}

// The packed state reaches a hosted module only through its host's
// ReceiveData (a patch brings the records instead).
TEST_F(ChorusFlangerRack, APackedStateReachesTheModulesThroughTheirHosts)
{
    auto controller = MakeController();
    controller->BuildDefaultRack({});
    PlaceInLane(*controller, kEffectHost, "Chorus", 2, 1);
    PlaceInLane(*controller, kSecondHost, "Flanger", 4, 2);
    // Four floats make up each state. Element 1 comes back as the depth, 0.7 and 0.6, and element
    // 3 of the flanger as its dry/wet value, 0.5.
    const float chorusState[4] = {1.0f, 0.7f, 0.2f, 0.4f};
    const float flangerState[4] = {1.0f, 0.6f, 0.3f, 0.5f};
    auto* chorusHost = dynamic_cast<ModuleHostProcessor*>(controller->GetSlot(kEffectHost).get());
    auto* flangerHost = dynamic_cast<ModuleHostProcessor*>(controller->GetSlot(kSecondHost).get());
    ASSERT_NE(chorusHost, nullptr);
    ASSERT_NE(flangerHost, nullptr);
    // The size is given in bytes: four floats of 4 bytes make 16.
    EXPECT_TRUE(chorusHost->ReceiveData(reinterpret_cast<const uint8_t*>(chorusState), sizeof chorusState));
    EXPECT_TRUE(flangerHost->ReceiveData(reinterpret_cast<const uint8_t*>(flangerState), sizeof flangerState));
    EXPECT_FLOAT_EQ(ModuleIn<ATKChorusModule>(*controller, kEffectHost)->GetDepthSetting(), 0.7f);
    EXPECT_FLOAT_EQ(ModuleIn<MDAFlangerModule>(*controller, kSecondHost)->GetSetting(MDAFlangerModule::kDryWet), 0.5f);
    // The parameter record has to follow as well, not just the module's own setting, so that the
    // knob and the sound agree.
    EXPECT_FLOAT_EQ(controller->GetPlayer()->GetParameterBlock(kSecondHost)[MDAFlangerModule::kDepth].x1, 0.6f);
}
