// Import of TONVIK 2 ".opatch" files written by the test and checked as
// well-formed XML by xmllint: mixer levels, transposer values, the fixed rack
// and the failures that leave the rack untouched.
#include "RackTestSupport.h"

#include "app/CommandFifo.h"
#include "app/LegacyPatchValues.h"
#include "app/LoadPatchCommand.h"
#include "modules/midi/SustainModule.h"
#include "modules/midi/TransposeModule.h"

using namespace apptest;

namespace
{
// An .opatch document: one child element per setting.
juce::File WriteOPatch(const juce::String& name, const std::vector<std::pair<juce::String, juce::String>>& settings)
{
    juce::String text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TonvikPatch>\n";
    for (const auto& [key, value] : settings)
        text += "  <" + key + " value=\"" + value + "\"/>\n";
    text += "</TonvikPatch>\n";
    const juce::File file = GetUserDataFolder("Legacy").getChildFile(name);
    file.replaceWithText(text);
    juce::ChildProcess xmllint;
    EXPECT_TRUE(xmllint.start(juce::StringArray{"xmllint", "--noout", file.getFullPathName()}));
    xmllint.waitForProcessToFinish(10000);
    EXPECT_EQ(xmllint.getExitCode(), 0u) << text;
    return file;
}

TEST(LegacyPatchValues, MixerLevelsAndTransposer)
{
    struct Mix
    {
        double gi, ga, m;
        float instrument, amp;
    };
    const Mix mixes[] = {{0.5, 0.5, 0.5, 0.35f, 0.35f},
                         {0.5, 0.5, 1.0, 0.7f * std::sqrt(0.5f), 0.0f},
                         {10.0, 10.0, 0.5, 1.0f, 1.0f},
                         {-1.0, 0.5, 0.5, 0.0f, 0.35f}};
    for (const Mix& c : mixes)
    {
        EXPECT_FLOAT_EQ(LegacyPatchValues::MixerLevel(c.gi * c.m), c.instrument);
        EXPECT_FLOAT_EQ(LegacyPatchValues::MixerLevel(c.ga * (1.0 - c.m)), c.amp);
    }
    const std::tuple<int, double, double> shifts[] = {
        {-14, 0.25, 0.5 - 2.0 / 24.0}, {7, 0.5, 0.5 + 7.0 / 24.0}, {12, 0.75, 0.5}, {-5, 0.5, 0.5 - 5.0 / 24.0}};
    for (const auto& [shift, octave, semitone] : shifts)
    {
        const auto [o, s] = LegacyPatchValues::TransposerValues(shift);
        EXPECT_DOUBLE_EQ(o, octave) << shift;
        EXPECT_DOUBLE_EQ(s, semitone) << shift;
    }
}

class LegacyImport : public ControllerTest
{
};

TEST_F(LegacyImport, MissingFileLeavesTheRackAlone)
{
    auto controller = MakeController();
    controller->BuildDefaultRack("before");
    EXPECT_EQ(controller->LoadOPatch(GetUserDataFolder("Legacy").getChildFile("none.opatch").getFullPathName()),
              ".opatch file not found");
    EXPECT_EQ(controller->LoadOPatch(GetUserDataFolder("Legacy").getFullPathName()), ".opatch file not found");
    EXPECT_EQ(controller->GetCurrentPatchPath(), "before");
}

TEST_F(LegacyImport, BuildsTheFixedRackWithTheMixerLevels)
{
    auto controller = MakeController();
    const juce::File file = WriteOPatch("Old Song.opatch", {{"instrument-gain", "0.5"},
                                                            {"amp-gain", "0.5"},
                                                            {"master-mix", "0.5"},
                                                            {"pitch-shift", "-14"},
                                                            {"polyphony", "6"},
                                                            {"notewright1", "Keyboard"},
                                                            {"instrument", "Ignored"}});
    juce::String error;
    controller->LoadPatch(file.getFullPathName().toStdString(), error);
    OndrelPlayer& player = *controller->GetPlayer();
    EXPECT_EQ(controller->GetCurrentPatchPath(), file.getFullPathName().toStdString());
    EXPECT_FALSE(controller->GetPatchInfo().isBuiltIn);
    EXPECT_FLOAT_EQ(player.GetParameterBlock(26)[0].x1, 0.35f);
    EXPECT_FLOAT_EQ(player.GetParameterBlock(26)[1].x1, 0.35f);
    // The fixed modules that exist in this build are in their hosts.
    EXPECT_EQ(player.GetHost(5).name, "Chain");
    EXPECT_EQ(player.GetHost(12).name, "Chain");
    EXPECT_EQ(player.GetHost(19).name, "Chain");
    EXPECT_EQ(player.GetHost(27).name, "Chain");
    // "Keyboard" as a module key and "instrument" without "-64" load nothing.
    EXPECT_TRUE(player.GetHost(8).name.empty());
    // A module this build lacks is reported, the import goes on.
    if (player.GetHost(7).moduleId.load() == 0)
    {
        EXPECT_TRUE(error.contains("Transpose")) << error;
    }
}
// The imported levels are the mixer's: chain A plays at the instrument's
// level, chain B at the amp's (here panned apart, one to a side).
TEST_F(LegacyImport, TheMixerPlaysChainsAAndBAtTheImportedLevels)
{
    auto controller = MakeController();
    const juce::File file =
        WriteOPatch("Levels.opatch", {{"instrument-gain", "0.5"}, {"amp-gain", "0.18"}, {"master-mix", "0.5"}});
    juce::String error;
    controller->LoadPatch(file.getFullPathName().toStdString(), error);
    OndrelPlayer& player = *controller->GetPlayer();
    ASSERT_EQ(player.GetHost(26).name, "Mixer") << error;
    ParameterRecord* mixer = player.GetParameterBlock(26);
    EXPECT_FLOAT_EQ(mixer[0].x1, 0.35f); // sqrt(0.25) x 0.7: gain 0.25
    EXPECT_FLOAT_EQ(mixer[1].x1, 0.21f); // sqrt(0.09) x 0.7: gain 0.09
    mixer[4].SetValue(0.0);
    mixer[5].SetValue(1.0);
    RackAudio rack(*controller);
    const SignalBlock::StereoArea& out = rack.Run(3, 0.5f);
    for (int k = 0; k < 128; k += 11)
    {
        EXPECT_NEAR(out.left[k], 0.5f * 0.25f, 1e-5f) << k;
        EXPECT_NEAR(out.right[k], 0.5f * 0.09f, 1e-5f) << k;
    }
}

// The old pitch shift and sustain reach the Transposer's and the Sustain's
// own knobs (their hosts take nothing through SetParameterValue), and the
// Transposer is switched on so that the imported patch shifts as before.
TEST_F(LegacyImport, PitchShiftAndSustainSetTheModulesKnobs)
{
    auto controller = MakeController();
    const juce::File file = WriteOPatch("Shifted.opatch", {{"pitch-shift", "-14"}, {"sustain", "50"}});
    juce::String error;
    controller->LoadPatch(file.getFullPathName().toStdString(), error);
    OndrelPlayer& player = *controller->GetPlayer();
    ASSERT_EQ(player.GetHost(7).name, "Transposer") << error;
    ASSERT_EQ(player.GetHost(8).name, "Sustainer") << error;
    const ParameterRecord* transposer = player.GetParameterBlock(7);
    EXPECT_EQ(TransposeModule::OctavesOf(transposer[TransposeModule::kOctaves].Value()), -1);
    EXPECT_EQ(TransposeModule::SemitonesOf(transposer[TransposeModule::kSemitones].Value()), -2);
    EXPECT_EQ(TransposeModule::CentsOf(transposer[TransposeModule::kCents].Value()), 0);
    EXPECT_GT(transposer[TransposeModule::kSwitch].Value(), 0.5);
    EXPECT_DOUBLE_EQ(player.GetParameterBlock(8)[SustainModule::kPedal].Value(), 0.5);
}
} // namespace

// Damaged legacy files (committed fixtures, as a shared patch or a host
// project names them): a state whose base64 count is -1, and documents that
// sent JUCE's XML reader round an endless loop and past the end of its
// buffer. Each load ends, with the default rack and an error, and the good
// patch queued behind it loads.
TEST_F(LegacyImport, DamagedFilesEndTheirLoadAndTheQueueGoesOn)
{
    const juce::File good =
        juce::File(juce::String::fromUTF8(TonvikInterface::GetPatchesDirectory().c_str())).getChildFile("Good.patch");
    const juce::File fixtures = juce::File(TONVIK_SOURCE_DIR).getChildFile("tests/app/fixtures");
    for (const char* name : {"base64-count-minus-one.opatch", "xml-endless-loop.opatch", "xml-read-past-end.opatch"})
    {
        auto controller = MakeController();
        controller->BuildDefaultRack("building");
        ASSERT_TRUE(controller->SavePatch(good));
        const juce::File bad = GetUserDataFolder("Legacy").getChildFile(name);
        ASSERT_TRUE(fixtures.getChildFile(name).copyFileTo(bad)) << name;
        controller->BuildDefaultRack("before");
        for (const juce::File& file : {bad, good})
        {
            auto load = std::make_unique<TonvikInterface::LoadPatchCommand>(file.getFullPathName().toStdString());
            load->controller = controller.get();
            ASSERT_TRUE(PushCommand(controller->GetCommandQueue(), std::move(load)));
        }
        ASSERT_TRUE(TickUntilIdle(*controller)) << name;
        EXPECT_EQ(controller->GetCurrentPatchPath(), good.getFullPathName().toStdString()) << name;
    }
}
