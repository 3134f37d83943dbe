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

#include <algorithm>
#include <cmath>

using namespace apptest;

namespace
{
constexpr int kAmpHost = 13;   // chain B: [12, -, 14, 15]
constexpr int kDriveHost = 28; // the last chain: [26, 27, -, -, -, 31]
// The note is rendered and the engine prepared at this one rate, so the note keeps its pitch and
// length.
constexpr int kDriveRate = 44100;
} // namespace

using TubeAmpCleanDriveRack = ControllerTest;

TEST_F(TubeAmpCleanDriveRack, EachMadeByNameShapesAGuitarNoteAndBothAmpNamesSoundAlike)
{
    // This test is about a real guitar note, so it is skipped without the renderer; the patch test
    // below makes a note of its own instead.
    if (!fluidtest::HaveRenderer())
        GTEST_SKIP() << "fluidsynth or " << fluidtest::kSoundFont << " missing";
    const std::vector<float> note = GuitarNote(kDriveRate, 0.8);
    // A silent note would make the limits below, which are fractions of a peak, meaningless.
    ASSERT_GT(PeakOf(note), 0.01f) << "fluidsynth gave no note";
    std::vector<float> plain;
    {
        auto controller = MakeController();
        controller->GetEngine()->Prepare(kDriveRate);
        controller->BuildDefaultRack({});
        // The default rack without the added module is the baseline that each module's sound is
        // measured against.
        plain = PlayThroughRack(*controller, note, kDriveRate);
    }
    std::vector<std::vector<float>> amps;
    for (const char* name : {"Tube Amp", "Tube Amp (HQ)", "Clean Drive"})
    {
        const bool amp = std::string(name) != "Clean Drive";
        auto controller = MakeController();
        controller->GetEngine()->Prepare(kDriveRate);
        controller->BuildDefaultRack({});
        // The last argument is the place within the chain: 1 is the gap after host 12.
        PlaceInLane(*controller, kAmpHost, name, 2, 1);
        // "Tube Amp (HQ)" is only another way to ask for the amp, and the host made for it reports
        // the plain name.
        EXPECT_EQ(controller->GetSlot(kAmpHost)->GetName(), amp ? "Tube Amp" : "Clean Drive") << name;
        if (amp)
        {
            auto* module = ModuleIn<PreAmpModule>(*controller, kAmpHost);
            ASSERT_NE(module, nullptr) << name;
            EXPECT_EQ(module->GetDriveType(), AmpSetup::kTriode) << name;
        }
        else
        {
            ASSERT_NE(ModuleIn<OverdriveModule>(*controller, kAmpHost), nullptr);
        }
        const std::vector<float> heard = PlayThroughRack(*controller, note, kDriveRate);
        float difference = 0.0f;
        for (size_t n = 0; n < heard.size(); ++n)
        {
            // This has to come before the maximum is taken: std::max keeps its first argument when
            // the second is NaN, so a broken sample would otherwise go unnoticed.
            ASSERT_TRUE(std::isfinite(heard[n])) << name << ", sample " << n;
            difference = std::max(difference, std::fabs(heard[n] - plain[n]));
        }
        // The limits scale with the plain sound. For a plain peak of 0.5, some sample must differ
        // by more than 0.025, and the new peak must lie between 0.05 and 2.0.
        EXPECT_GT(difference, 0.05f * PeakOf(plain)) << name << ": not heard";
        EXPECT_GT(PeakOf(heard), 0.1f * PeakOf(plain)) << name;
        EXPECT_LT(PeakOf(heard), 4.0f * PeakOf(plain)) << name;
        if (amp)
            amps.push_back(heard);
    }
    ASSERT_EQ(amps.size(), 2u);
    // Compared without tolerance: both names must give equal samples throughout.
    EXPECT_EQ(amps[0], amps[1]);
}

TEST_F(TubeAmpCleanDriveRack, ASavedPatchGivesTheValuesBackAndSoundsTheSame)
{
    const bool withNote = fluidtest::HaveRenderer();
    // Without fluidsynth the buffer starts as half a second of zeros, 22050 samples, and is filled
    // just below.
    std::vector<float> note = withNote ? GuitarNote(kDriveRate, 0.8) : std::vector<float>(kDriveRate / 2);
    // The substitute is a decaying sine: 0.0627 radians a sample is about 440 Hz at 44100, and its
    // level falls from 0.4 to about 0.09 by the end.
    if (!withNote)
        for (size_t n = 0; n < note.size(); ++n)
            note[n] = 0.4f * std::sin(0.0627f * static_cast<float>(n)) * std::exp(-3.0f * n / kDriveRate);
    const juce::File file = TestWorkFolder("tonvik-tube-amp-drive").getChildFile("Crunch.patch");
    std::vector<float> before;
    {
        auto controller = MakeController();
        controller->GetEngine()->Prepare(kDriveRate);
        controller->BuildDefaultRack({});
        PlaceInLane(*controller, kAmpHost, "Tube Amp", 2, 1);
        // Place 2 is the first gap after hosts 26 and 27, so amp and drive sit in different chains
        // and the patch has to restore both.
        PlaceInLane(*controller, kDriveHost, "Clean Drive", 4, 2);
        auto* amp = ModuleIn<PreAmpModule>(*controller, kAmpHost);
        ASSERT_NE(amp, nullptr);
        ASSERT_NE(ModuleIn<OverdriveModule>(*controller, kDriveHost), nullptr);
        // The amp is set through its module and the drive through the player's block, so both ways
        // of changing a value have to reach the file.
        amp->SetParameter(PreAmpModule::kDrive, 0.80);
        amp->SetParameter(PreAmpModule::kBass, 0.20);
        amp->SetParameter(PreAmpModule::kMid, 0.50);
        amp->SetParameter(PreAmpModule::kTreble, 0.90);
        controller->GetPlayer()->GetParameterBlock(kDriveHost)[OverdriveModule::kDrive].SetValue(0.60);
        ASSERT_TRUE(controller->SavePatch(file));
        // Played after saving, so nothing the playing changes can get into the patch.
        before = PlayThroughRack(*controller, note, kDriveRate);
    }
    const std::string text = SavedPatchText(file);
    EXPECT_NE(text.find("host 13 : Tube Amp"), std::string::npos) << text;
    EXPECT_NE(text.find("host 28 : Clean Drive"), std::string::npos) << text;
    // Values are written with two decimals. The drive's 0.60 is checked only after loading.
    for (const char* line : {"drive : 0.80", "bass : 0.20", "mid : 0.50", "treble : 0.90"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;

    auto controller = MakeController();
    juce::String error;
    // No default rack is built here, so the modules in places 13 and 28 have to come from the
    // file.
    ASSERT_TRUE(controller->LoadPatch(file.getFullPathName().toStdString(), error)) << error;
    auto* amp = ModuleIn<PreAmpModule>(*controller, kAmpHost);
    ASSERT_NE(amp, nullptr);
    ASSERT_NE(ModuleIn<OverdriveModule>(*controller, kDriveHost), nullptr);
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
    // The player's block alone does not prove that the amp got the values, so its own four
    // settings are compared with it.
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(amp->GetSetting(i), a[i].x1) << i;

    const std::vector<float> after = PlayThroughRack(*controller, note, kDriveRate);
    // Comparing the sound also catches a difference in the restored rack that the checks by name
    // above do not cover.
    ExpectSameSamples(after, before);
    file.getParentDirectory().deleteRecursively();
}
