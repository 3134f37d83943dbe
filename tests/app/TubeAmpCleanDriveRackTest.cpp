// "Tube Amp", "Tube Amp (HQ)" and "Clean Drive" in the running rack: made by
// name into a free place of the default rack they shape a guitar note
// rendered by fluidsynth (both amp names alike) and stay finite; a patch
// saved with the amp at drive 0.80, bass 0.20, mid 0.50, treble 0.90 and the
// drive at 0.60 gives the values back in a new controller and sounds the
// same.
#include "RackTestSupport.h"

#include "effects/amp/AmpSetup.h"
#include "effects/amp/PreAmpModule.h"
#include "effects/overdrive/OverdriveModule.h"
#include "framework/ModuleHostProcessor.h"
#include "support/FluidsynthRender.h"

#include <algorithm>
#include <cmath>

using namespace apptest;

namespace
{
constexpr int kAmpHost = 13;   // chain B: [12, -, 14, 15]
constexpr int kDriveHost = 28; // the last chain: [26, 27, -, -, -, 31]
constexpr int kDriveRate = 44100;

template <typename Module>
Module* DriveModuleIn(TonvikInterface& controller, int host)
{
    auto* slot = dynamic_cast<ModuleHostProcessor*>(controller.GetSlot(host).get());
    return slot != nullptr ? dynamic_cast<Module*>(slot->GetModule()) : nullptr;
}

// "name" made into host through MakeChainEntry and put into place of the
// lane route.
void PlaceDrive(TonvikInterface& controller, int host, const char* name, size_t lane, size_t place)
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
std::vector<float> PlayThroughDriveRack(TonvikInterface& controller, const std::vector<float>& note)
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
        player.Process(in, out, -1, controllers, nullptr, static_cast<int>(block), kDriveRate, -1, -1, -1);
        heard.insert(heard.end(), out.left, out.left + 128);
    }
    return heard;
}

// A steel-guitar E3 of 0.3 s starting at 0.1 s, 0.8 s in all.
std::vector<float> DriveGuitarNote()
{
    std::vector<float> note =
        fluidtest::Render({{0.1, 0.3, 52}}, 25, kDriveRate, ::testing::TempDir() + "tube-amp-drive-rack");
    note.resize(static_cast<size_t>(0.8 * kDriveRate), 0.0f);
    return note;
}

float DrivePeak(const std::vector<float>& x)
{
    float peak = 0.0f;
    for (float v : x)
        peak = std::max(peak, std::fabs(v));
    return peak;
}
} // namespace

using TubeAmpCleanDriveRack = ControllerTest;

TEST_F(TubeAmpCleanDriveRack, EachMadeByNameShapesAGuitarNoteAndBothAmpNamesSoundAlike)
{
    if (!fluidtest::HaveRenderer())
        GTEST_SKIP() << "fluidsynth or " << fluidtest::kSoundFont << " missing";
    const std::vector<float> note = DriveGuitarNote();
    ASSERT_GT(DrivePeak(note), 0.01f) << "fluidsynth gave no note";
    std::vector<float> plain;
    {
        auto controller = MakeController();
        controller->GetEngine()->Prepare(kDriveRate);
        controller->BuildDefaultRack({});
        plain = PlayThroughDriveRack(*controller, note);
    }
    std::vector<std::vector<float>> amps;
    for (const char* name : {"Tube Amp", "Tube Amp (HQ)", "Clean Drive"})
    {
        const bool amp = std::string(name) != "Clean Drive";
        auto controller = MakeController();
        controller->GetEngine()->Prepare(kDriveRate);
        controller->BuildDefaultRack({});
        PlaceDrive(*controller, kAmpHost, name, 2, 1);
        EXPECT_EQ(controller->GetSlot(kAmpHost)->GetName(), amp ? "Tube Amp" : "Clean Drive") << name;
        if (amp)
        {
            auto* module = DriveModuleIn<PreAmpModule>(*controller, kAmpHost);
            ASSERT_NE(module, nullptr) << name;
            EXPECT_EQ(module->GetDriveType(), AmpSetup::kTriode) << name;
        }
        else
        {
            ASSERT_NE(DriveModuleIn<OverdriveModule>(*controller, kAmpHost), nullptr);
        }
        const std::vector<float> heard = PlayThroughDriveRack(*controller, note);
        float difference = 0.0f;
        for (size_t n = 0; n < heard.size(); ++n)
        {
            ASSERT_TRUE(std::isfinite(heard[n])) << name << ", sample " << n;
            difference = std::max(difference, std::fabs(heard[n] - plain[n]));
        }
        EXPECT_GT(difference, 0.05f * DrivePeak(plain)) << name << ": not heard";
        EXPECT_GT(DrivePeak(heard), 0.1f * DrivePeak(plain)) << name;
        EXPECT_LT(DrivePeak(heard), 4.0f * DrivePeak(plain)) << name;
        if (amp)
            amps.push_back(heard);
    }
    ASSERT_EQ(amps.size(), 2u);
    EXPECT_EQ(amps[0], amps[1]);
}

TEST_F(TubeAmpCleanDriveRack, ASavedPatchGivesTheValuesBackAndSoundsTheSame)
{
    const bool withNote = fluidtest::HaveRenderer();
    std::vector<float> note = withNote ? DriveGuitarNote() : std::vector<float>(kDriveRate / 2);
    if (!withNote)
        for (size_t n = 0; n < note.size(); ++n)
            note[n] = 0.4f * std::sin(0.0627f * static_cast<float>(n)) * std::exp(-3.0f * n / kDriveRate);
    const juce::File file = TestWorkFolder("tonvik-tube-amp-drive").getChildFile("Crunch.patch");
    std::vector<float> before;
    {
        auto controller = MakeController();
        controller->GetEngine()->Prepare(kDriveRate);
        controller->BuildDefaultRack({});
        PlaceDrive(*controller, kAmpHost, "Tube Amp", 2, 1);
        PlaceDrive(*controller, kDriveHost, "Clean Drive", 4, 2);
        auto* amp = DriveModuleIn<PreAmpModule>(*controller, kAmpHost);
        ASSERT_NE(amp, nullptr);
        ASSERT_NE(DriveModuleIn<OverdriveModule>(*controller, kDriveHost), nullptr);
        amp->SetParameter(PreAmpModule::kDrive, 0.80);
        amp->SetParameter(PreAmpModule::kBass, 0.20);
        amp->SetParameter(PreAmpModule::kMid, 0.50);
        amp->SetParameter(PreAmpModule::kTreble, 0.90);
        controller->GetPlayer()->GetParameterBlock(kDriveHost)[OverdriveModule::kDrive].SetValue(0.60);
        ASSERT_TRUE(controller->SavePatch(file));
        before = PlayThroughDriveRack(*controller, note);
    }
    const std::string text = SavedPatchText(file);
    EXPECT_NE(text.find("host 13 : Tube Amp"), std::string::npos) << text;
    EXPECT_NE(text.find("host 28 : Clean Drive"), std::string::npos) << text;
    for (const char* line : {"drive : 0.80", "bass : 0.20", "mid : 0.50", "treble : 0.90"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;

    auto controller = MakeController();
    juce::String error;
    ASSERT_TRUE(controller->LoadPatch(file.getFullPathName().toStdString(), error)) << error;
    auto* amp = DriveModuleIn<PreAmpModule>(*controller, kAmpHost);
    ASSERT_NE(amp, nullptr);
    ASSERT_NE(DriveModuleIn<OverdriveModule>(*controller, kDriveHost), nullptr);
    EXPECT_EQ(controller->GetSlot(kAmpHost)->GetName(), "Tube Amp");
    EXPECT_EQ(controller->GetSlot(kDriveHost)->GetName(), "Clean Drive");
    const ParameterRecord* a = controller->GetPlayer()->GetParameterBlock(kAmpHost);
    const ParameterRecord* d = controller->GetPlayer()->GetParameterBlock(kDriveHost);
    EXPECT_FLOAT_EQ(a[PreAmpModule::kDrive].x1, 0.80f);
    EXPECT_FLOAT_EQ(a[PreAmpModule::kBass].x1, 0.20f);
    EXPECT_FLOAT_EQ(a[PreAmpModule::kMid].x1, 0.50f);
    EXPECT_FLOAT_EQ(a[PreAmpModule::kTreble].x1, 0.90f);
    EXPECT_FLOAT_EQ(d[OverdriveModule::kDrive].x1, 0.60f);
    EXPECT_EQ(controller->GetPlayer()->GetPortType(kDriveHost, OverdriveModule::kDrive), 3);
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(amp->GetSetting(i), a[i].x1) << i;

    const std::vector<float> after = PlayThroughDriveRack(*controller, note);
    ASSERT_EQ(after.size(), before.size());
    const float peak = DrivePeak(before);
    ASSERT_GT(peak, 0.01f);
    for (size_t n = 0; n < before.size(); ++n)
        ASSERT_NEAR(after[n], before[n], 1e-5f * peak) << "sample " << n;
    file.getParentDirectory().deleteRecursively();
}
