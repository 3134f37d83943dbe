// "Chorus" and "Flanger" in the running rack: made by name into the free
// place of chain B of the default rack, they colour a guitar note rendered
// by fluidsynth and stay finite at 44.1 and 48 kHz; a patch saved with both
// turned gives their values back and sounds the same after loading.
#include "RackTestSupport.h"

#include "effects/ATKChorusModule.h"
#include "effects/MDAFlangerModule.h"
#include "framework/ModuleHostProcessor.h"
#include "support/FluidsynthRender.h"

#include <algorithm>
#include <cmath>

using namespace apptest;

namespace
{
constexpr int kEffectHost = 13; // chain B: [12, -, 14, 15]
constexpr int kSecondHost = 28; // the last chain: [26, 27, -, -, -, 31]

template <typename Module>
Module* EffectModuleIn(TonvikInterface& controller, int host)
{
    auto* slot = dynamic_cast<ModuleHostProcessor*>(controller.GetSlot(host).get());
    return slot != nullptr ? dynamic_cast<Module*>(slot->GetModule()) : nullptr;
}

// "name" made into host and put into place of the lane route (children
// index of the routes).
void PlaceEffect(TonvikInterface& controller, int host, const char* name, size_t lane, size_t place)
{
    ASSERT_EQ(controller.MakeChainEntry(host, name, LoadData{}, false), "");
    OndrelPlayer& player = *controller.GetPlayer();
    OndrelPlayer::ScopedRackEdit edit(player);
    RouteNode& chain = edit.Routes().children.at(lane);
    ASSERT_GT(chain.children.size(), place);
    ASSERT_EQ(chain.children[place].moduleId, 0);
    chain.children[place].moduleId = player.GetHost(host).moduleId.load();
}

// The note through the rack's real output stage, 128 frames a block; the
// left output.
std::vector<float> PlayThroughEffectRack(TonvikInterface& controller, const std::vector<float>& note, int rate)
{
    OndrelPlayer& player = *controller.GetPlayer();
    controller.EnableOutputProcessing(true);
    player.GetParameterBlock(31)[0].SetValue(0.0); // the rack's reverb kept dry
    player.PublishParameterTable();
    SignalBlock in(128);
    SignalBlock::StereoArea out{};
    ControllerList controllers;
    std::vector<float> heard;
    for (size_t start = 0, block = 0; start < note.size(); start += 128, ++block)
    {
        auto* mono = static_cast<SignalBlock::MonoArea*>(in.MakeCleared(SignalBlock::kMono));
        for (size_t k = 0; k < 128 && start + k < note.size(); ++k)
            mono->samples[k] = note[start + k];
        out.count = 128;
        player.Process(in, out, -1, controllers, nullptr, static_cast<int>(block), rate, -1, -1, -1);
        heard.insert(heard.end(), out.left, out.left + 128);
    }
    return heard;
}

// A steel-guitar E3 of 0.3 s starting at 0.1 s, 1 s in all.
std::vector<float> EffectGuitarNote(int rate)
{
    std::vector<float> note =
        fluidtest::Render({{0.1, 0.3, 52}}, 25, rate, ::testing::TempDir() + "chorus-flanger-rack");
    note.resize(static_cast<size_t>(rate), 0.0f);
    return note;
}

float EffectPeak(const std::vector<float>& x)
{
    float peak = 0.0f;
    for (float v : x)
        peak = std::max(peak, std::fabs(v));
    return peak;
}
} // namespace

using ChorusFlangerRack = ControllerTest;

TEST_F(ChorusFlangerRack, EachMadeByNameColoursAGuitarNoteAndStaysFinite)
{
    if (!fluidtest::HaveRenderer())
        GTEST_SKIP() << "fluidsynth or " << fluidtest::kSoundFont << " missing";
    for (const int rate : {44100, 48000})
    {
        const std::vector<float> note = EffectGuitarNote(rate);
        ASSERT_GT(EffectPeak(note), 0.01f) << "fluidsynth gave no note";
        std::vector<float> plain;
        {
            auto controller = MakeController();
            controller->GetEngine()->Prepare(rate);
            controller->BuildDefaultRack({});
            plain = PlayThroughEffectRack(*controller, note, rate);
        }
        for (const char* name : {"Chorus", "Flanger"})
        {
            auto controller = MakeController();
            controller->GetEngine()->Prepare(rate);
            controller->BuildDefaultRack({});
            PlaceEffect(*controller, kEffectHost, name, 2, 1);
            EXPECT_EQ(controller->GetSlot(kEffectHost)->GetName(), name);
            const bool made = std::string(name) == "Chorus"
                                  ? EffectModuleIn<ATKChorusModule>(*controller, kEffectHost) != nullptr
                                  : EffectModuleIn<MDAFlangerModule>(*controller, kEffectHost) != nullptr;
            ASSERT_TRUE(made) << name;
            const std::vector<float> heard = PlayThroughEffectRack(*controller, note, rate);
            float difference = 0.0f;
            for (size_t n = 0; n < heard.size(); ++n)
            {
                ASSERT_TRUE(std::isfinite(heard[n])) << name << " at " << rate << ", sample " << n;
                difference = std::max(difference, std::fabs(heard[n] - plain[n]));
            }
            EXPECT_GT(difference, 0.05f * EffectPeak(plain)) << name << " at " << rate << ": not heard";
            EXPECT_LT(EffectPeak(heard), 4.0f * EffectPeak(plain)) << name << " at " << rate;
        }
    }
}

TEST_F(ChorusFlangerRack, ASavedPatchGivesTheValuesBackAndSoundsTheSame)
{
    if (!fluidtest::HaveRenderer())
        GTEST_SKIP() << "fluidsynth or " << fluidtest::kSoundFont << " missing";
    constexpr int kRate = 44100;
    const std::vector<float> note = EffectGuitarNote(kRate);
    const juce::File file = TestWorkFolder("tonvik-chorus-flanger").getChildFile("Swirl.patch");
    std::vector<float> before;
    {
        auto controller = MakeController();
        controller->GetEngine()->Prepare(kRate);
        controller->BuildDefaultRack({});
        PlaceEffect(*controller, kEffectHost, "Chorus", 2, 1);
        PlaceEffect(*controller, kSecondHost, "Flanger", 4, 2);
        auto* chorus = EffectModuleIn<ATKChorusModule>(*controller, kEffectHost);
        auto* flanger = EffectModuleIn<MDAFlangerModule>(*controller, kSecondHost);
        ASSERT_NE(chorus, nullptr);
        ASSERT_NE(flanger, nullptr);
        chorus->SetParameter(ATKChorusModule::kDepth, 0.70);
        chorus->SetParameter(ATKChorusModule::kRate, 0.20);
        chorus->SetParameter(ATKChorusModule::kDryWet, 0.40);
        flanger->SetParameter(MDAFlangerModule::kDepth, 0.60);
        flanger->SetParameter(MDAFlangerModule::kRate, 0.30);
        flanger->SetParameter(MDAFlangerModule::kDryWet, 0.50);
        ASSERT_TRUE(controller->SavePatch(file));
        before = PlayThroughEffectRack(*controller, note, kRate);
    }
    const std::string text = SavedPatchText(file);
    EXPECT_NE(text.find("host 13 : Chorus"), std::string::npos) << text;
    EXPECT_NE(text.find("host 28 : Flanger"), std::string::npos) << text;

    auto controller = MakeController();
    juce::String error;
    ASSERT_TRUE(controller->LoadPatch(file.getFullPathName().toStdString(), error)) << error;
    auto* chorus = EffectModuleIn<ATKChorusModule>(*controller, kEffectHost);
    auto* flanger = EffectModuleIn<MDAFlangerModule>(*controller, kSecondHost);
    ASSERT_NE(chorus, nullptr);
    ASSERT_NE(flanger, nullptr);
    const ParameterRecord* c = controller->GetPlayer()->GetParameterBlock(kEffectHost);
    const ParameterRecord* f = controller->GetPlayer()->GetParameterBlock(kSecondHost);
    EXPECT_FLOAT_EQ(c[ATKChorusModule::kDepth].x1, 0.70f);
    EXPECT_FLOAT_EQ(c[ATKChorusModule::kRate].x1, 0.20f);
    EXPECT_FLOAT_EQ(c[ATKChorusModule::kDryWet].x1, 0.40f);
    EXPECT_FLOAT_EQ(f[MDAFlangerModule::kDepth].x1, 0.60f);
    EXPECT_FLOAT_EQ(f[MDAFlangerModule::kRate].x1, 0.30f);
    EXPECT_FLOAT_EQ(f[MDAFlangerModule::kDryWet].x1, 0.50f);

    // Saved again, the two modules' blocks are the same.
    ASSERT_TRUE(controller->SavePatch(file));
    const std::string again = SavedPatchText(file);
    for (const auto& [from, to] :
         {std::make_pair("host 13 : Chorus", "host 14"), std::make_pair("host 28 : Flanger", "host 31")})
    {
        const size_t at = text.find(from), atAgain = again.find(from);
        ASSERT_NE(atAgain, std::string::npos) << again;
        EXPECT_EQ(again.substr(atAgain, again.find(to) - atAgain), text.substr(at, text.find(to) - at));
    }

    const std::vector<float> after = PlayThroughEffectRack(*controller, note, kRate);
    EXPECT_FLOAT_EQ(chorus->GetDepthSetting(), 0.70f);
    EXPECT_FLOAT_EQ(chorus->GetRateSetting(), 0.20f);
    EXPECT_FLOAT_EQ(chorus->GetDryWetSetting(), 0.40f);
    EXPECT_FLOAT_EQ(flanger->GetSetting(MDAFlangerModule::kDepth), 0.60f);
    EXPECT_FLOAT_EQ(flanger->GetSetting(MDAFlangerModule::kRate), 0.30f);
    EXPECT_FLOAT_EQ(flanger->GetSetting(MDAFlangerModule::kDryWet), 0.50f);
    ASSERT_EQ(after.size(), before.size());
    const float peak = EffectPeak(before);
    ASSERT_GT(peak, 0.01f);
    for (size_t n = 0; n < before.size(); ++n)
        ASSERT_NEAR(after[n], before[n], 1e-5f * peak) << "sample " << n;

    file.getParentDirectory().deleteRecursively();
}

// The packed state reaches a hosted module only through its host's
// ReceiveData (a patch brings the records instead).
TEST_F(ChorusFlangerRack, APackedStateReachesTheModulesThroughTheirHosts)
{
    auto controller = MakeController();
    controller->BuildDefaultRack({});
    PlaceEffect(*controller, kEffectHost, "Chorus", 2, 1);
    PlaceEffect(*controller, kSecondHost, "Flanger", 4, 2);
    const float chorusState[4] = {1.0f, 0.7f, 0.2f, 0.4f};
    const float flangerState[4] = {1.0f, 0.6f, 0.3f, 0.5f};
    auto* chorusHost = dynamic_cast<ModuleHostProcessor*>(controller->GetSlot(kEffectHost).get());
    auto* flangerHost = dynamic_cast<ModuleHostProcessor*>(controller->GetSlot(kSecondHost).get());
    ASSERT_NE(chorusHost, nullptr);
    ASSERT_NE(flangerHost, nullptr);
    EXPECT_TRUE(chorusHost->ReceiveData(reinterpret_cast<const uint8_t*>(chorusState), sizeof chorusState));
    EXPECT_TRUE(flangerHost->ReceiveData(reinterpret_cast<const uint8_t*>(flangerState), sizeof flangerState));
    EXPECT_FLOAT_EQ(EffectModuleIn<ATKChorusModule>(*controller, kEffectHost)->GetDepthSetting(), 0.7f);
    EXPECT_FLOAT_EQ(EffectModuleIn<MDAFlangerModule>(*controller, kSecondHost)->GetSetting(MDAFlangerModule::kDryWet),
                    0.5f);
    EXPECT_FLOAT_EQ(controller->GetPlayer()->GetParameterBlock(kSecondHost)[MDAFlangerModule::kDepth].x1, 0.6f);
}
