// "Stratum Expressor" in the running rack: made by name into a chain, a
// played note through the player comes out reshaped, and a saved patch
// gives its knobs and its Noisegate cable back in a new controller.
#include "RackTestSupport.h"

#include "modules/audio/ExpressorEntryPoints.h"
#include "modules/audio/GainModule.h"
#include "modules/audio/StratumExpressorModule.h"

#include <cmath>

using namespace apptest;

namespace
{
// A Gain in slot 12 then the expressor in slot 13, one lane after the tracker.
void BuildExpressorRack(TonvikInterface& controller)
{
    BuildLaneRack(controller, "Expressor", {{12, "Gain"}, {13, "Stratum Expressor"}});
}
} // namespace

using StratumExpressorRack = ControllerTest;

TEST_F(StratumExpressorRack, APlayedNoteComesOutOfTheRunningRack)
{
    auto controller = MakeController();
    BuildExpressorRack(*controller);
    ASSERT_NE(controller->GetSlot(13), nullptr);
    EXPECT_EQ(controller->GetSlot(13)->GetName(), "Stratum Expressor");
    StratumExpressorModule* expressor = ModuleIn<StratumExpressorModule>(*controller, 13);
    ASSERT_NE(expressor, nullptr);

    RackRun run(*controller);
    run.tracker->AddVoice(4001, 45.0f, 90.0f);
    run.InputSine(0.3f, 110.0);
    double energy = 0.0;
    bool finite = true;
    for (int b = 0; b < 40; ++b)
    {
        run.Blocks(1);
        for (int i = 0; i < 128; ++i)
        {
            finite = finite && std::isfinite(run.out.left[i]) && std::isfinite(run.out.right[i]);
            if (b >= 20)
                energy += double(run.out.left[i]) * run.out.left[i];
        }
    }
    EXPECT_TRUE(finite);
    EXPECT_GT(energy, 0.01);
    // The module was prepared by the player and keeps one renderer for the note.
    EXPECT_EQ(expressor->sampleRate, 48000.0);
    ASSERT_EQ(expressor->RendererCount(), 1);
    EXPECT_EQ(expressor->RendererAt(0).voice.note, 45);
}

TEST_F(StratumExpressorRack, ASavedPatchGivesTheValuesAndTheCableBack)
{
    const juce::File file = TestWorkFolder("tonvik-expressor").getChildFile("Expressor.patch");
    {
        auto controller = MakeController();
        BuildExpressorRack(*controller);
        StratumExpressorModule* expressor = ModuleIn<StratumExpressorModule>(*controller, 13);
        ASSERT_NE(expressor, nullptr);
        expressor->SetParameter(Expressor::kSustain, 0.20);
        expressor->SetParameter(Expressor::kAttack, 0.50);
        expressor->SetParameter(Expressor::kPlucktone, 0.80);
        controller->GetPlayer()->GetParameterBlock(12)[GainModule::kGain].SetValue(0.35);
        ASSERT_TRUE(controller->GetModuleHost()->ConnectParameters(12, GainModule::kGain, 13, Expressor::kNoisegate));
        ASSERT_TRUE(controller->SavePatch(file));
    }
    const std::string text = SavedPatchText(file);
    EXPECT_NE(text.find("host 13 : Stratum Expressor"), std::string::npos) << text;
    EXPECT_NE(text.find("Sustain : 0.20"), std::string::npos) << text;
    EXPECT_NE(text.find("Attack : 0.50"), std::string::npos) << text;
    EXPECT_NE(text.find("Plucktone : 0.80"), std::string::npos) << text;
    EXPECT_NE(text.find("Noisegate : Cable"), std::string::npos) << text;

    // The shared values go back to their defaults: what follows comes from the file.
    Expressor::Construct();
    auto controller = MakeController();
    juce::String error;
    ASSERT_TRUE(controller->LoadPatch(file.getFullPathName().toStdString(), error)) << error;
    StratumExpressorModule* expressor = ModuleIn<StratumExpressorModule>(*controller, 13);
    ASSERT_NE(expressor, nullptr);
    EXPECT_NEAR(expressor->GetParameter(Expressor::kSustain), 0.20, 1e-6);
    EXPECT_NEAR(expressor->GetParameter(Expressor::kAttack), 0.50, 1e-6);
    EXPECT_NEAR(expressor->GetParameter(Expressor::kPlucktone), 0.80, 1e-6);
    // The cable is back and its source's value reached the shared parameter.
    const ParameterRecord* block = controller->GetPlayer()->GetParameterBlock(13);
    EXPECT_FLOAT_EQ(block[Expressor::kSustain].x1, 0.20f);
    EXPECT_EQ(block[Expressor::kNoisegate].kind, kCableKind);
    EXPECT_EQ(controller->GetModuleHost()->FindParameter(block[Expressor::kNoisegate]),
              std::make_pair(12, int(GainModule::kGain)));
    EXPECT_NEAR(expressor->GetParameter(Expressor::kNoisegate), 0.35, 1e-6);

    // Saved again, the patch is the same.
    ASSERT_TRUE(controller->SavePatch(file));
    EXPECT_EQ(SavedPatchText(file), text);
    file.getParentDirectory().deleteRecursively();
}
