// The SFZ sampler in the running rack: a chain entry "bank.sfz/Group 2" plays
// that group at the played note's pitch, a patch keeps its layer, strike and
// GAIN, and the "Corpler" product's INTRODUCTION patch holds the sampler.
#include "RackTestSupport.h"

#include "instruments/samplers/SFZSamplerModule.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace apptest;

namespace
{
bool Sox(const juce::File& file, double hz)
{
    const std::string command = "sox -n -r 44100 -c 1 -b 16 " + file.getFullPathName().quoted().toStdString() +
                                " synth 2 sine " + std::to_string(hz) + " vol 0.5 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

// A bank whose "Group 1" holds a tone of note 60 keyed as 48 (it would sound
// an octave high) and whose "Group 2" holds a tone of note 55 keyed as 55.
juce::File MakeBank(const juce::File& folder)
{
    folder.createDirectory();
    const juce::File bank = folder.getChildFile("x.sfz");
    const bool made = Sox(folder.getChildFile("one.wav"), 261.6255653) &&
                      Sox(folder.getChildFile("two.wav"), 195.9977180) &&
                      bank.replaceWithText("<group>\n<region> sample=one.wav pitch_keycenter=48\n"
                                           "<group>\n<region> sample=two.wav pitch_keycenter=55\n");
    return made ? bank : juce::File();
}
} // namespace

using SFZSamplerRack = ControllerTest;

TEST_F(SFZSamplerRack, AChainEntryPlaysItsGroupAtTheNotesPitch)
{
    const juce::File folder = TestWorkFolder("tonvik-sfz-rack");
    const juce::File bank = MakeBank(folder);
    ASSERT_TRUE(bank.existsAsFile());
    auto controller = MakeController();
    controller->BuildDefaultRack("Sampler");
    ASSERT_EQ(controller->MakeChainEntry(12, bank.getFullPathName() + "/Group 2", LoadData{}, false), "");
    SFZSamplerModule* sampler = ModuleIn<SFZSamplerModule>(*controller, 12);
    ASSERT_NE(sampler, nullptr);
    EXPECT_EQ(sampler->GetLayerLabel(0), "Group 2");
    const double hz = StrongestFrequency(HeldVoiceOutput(*controller, 12, 57.0f), 48000.0);
    EXPECT_NEAR(NoteOfFrequency(hz), 57.0, 0.1) << hz;
    folder.deleteRecursively();
}

TEST_F(SFZSamplerRack, ASavedPatchGivesLayerStrikeAndGainBack)
{
    const juce::File folder = TestWorkFolder("tonvik-sfz-patch");
    const juce::File bank = MakeBank(folder);
    ASSERT_TRUE(bank.existsAsFile());
    const juce::File file = folder.getChildFile("Sampler.patch");
    {
        auto controller = MakeController();
        OndrelPlayer& player = *controller->GetPlayer();
        controller->BuildDefaultRack("Sampler");
        ASSERT_EQ(controller->MakeChainEntry(12, bank.getFullPathName(), LoadData{}, false), "");
        SetRoutes(player, {Lane({player.GetHost(12).moduleId.load()})});
        SFZSamplerModule* sampler = ModuleIn<SFZSamplerModule>(*controller, 12);
        ASSERT_NE(sampler, nullptr);
        EXPECT_EQ(sampler->GetLayerLabel(0), "Group 1");
        sampler->layers[0].groupSelector->DoAction(2);
        sampler->layers[0].strikeSelector->DoAction(6);
        player.GetParameterBlock(12)[SFZSamplerModule::kGain].SetValue(0.70);
        ASSERT_TRUE(controller->SavePatch(file));
    }
    const std::string text = SavedPatchText(file);
    EXPECT_NE(text.find("group : \"Group 2\""), std::string::npos) << text;
    EXPECT_NE(text.find("strike : 60 .. 128"), std::string::npos) << text;
    EXPECT_NE(text.find("gain : 0.70"), std::string::npos) << text;

    auto controller = MakeController();
    juce::String error;
    ASSERT_TRUE(controller->LoadPatch(file.getFullPathName().toStdString(), error)) << error;
    SFZSamplerModule* sampler = ModuleIn<SFZSamplerModule>(*controller, 12);
    ASSERT_NE(sampler, nullptr);
    EXPECT_EQ(sampler->GetBankPath(), bank.getFullPathName());
    EXPECT_EQ(sampler->GetLayerLabel(0), "Group 2");
    EXPECT_EQ(sampler->GetStrikeLow(0), 60);
    EXPECT_EQ(sampler->GetLayerLabel(1), "");
    EXPECT_FLOAT_EQ(controller->GetPlayer()->GetParameterBlock(12)[SFZSamplerModule::kGain].x1, 0.70f);
    folder.deleteRecursively();
}

// The "Corpler" product's INTRODUCTION patch: the sampler (with no bank) in
// host 8; "Lua" in host 7 is not part of this build and stays empty.
TEST_F(SFZSamplerRack, TheCorplerIntroductionHoldsTheSampler)
{
    auto controller = MakeController(juce::AudioProcessor::wrapperType_VST3, "Corpler");
    juce::String error;
    ASSERT_TRUE(controller->LoadPatch("INTRODUCTION", error)) << error;
    ASSERT_NE(controller->GetSlot(8), nullptr);
    EXPECT_EQ(controller->GetSlot(8)->GetName(), "Corpler");
    SFZSamplerModule* sampler = ModuleIn<SFZSamplerModule>(*controller, 8);
    ASSERT_NE(sampler, nullptr);
    EXPECT_EQ(sampler->GetBankPath(), "");
    EXPECT_NE(controller->GetPlayer()->GetHost(8).moduleId.load(), 0);
    EXPECT_EQ(controller->GetSlot(7), nullptr);
    EXPECT_EQ(controller->GetPlayer()->GetHost(7).moduleId.load(), 0);
}
