// "Tube Amp" with its knobs turned on one thread while blocks run on another,
// and the sample rate changing under it: chains are built and tone stacks
// designed off the audio thread, and both chains take the newest tone design
// between two blocks. Run under ThreadSanitizer it must report nothing.
#include "TimeEffectTestSupport.h"

#include "effects/amp/AmpSetup.h"
#include "effects/amp/PreAmpModule.h"

#include <gtest/gtest.h>

#include <memory>

TEST(PreAmpThreads, KnobsAndRateChangesWhileBlocksRun)
{
    effecttest::Apis apis(44100);
    auto module = std::make_unique<PreAmpModule>(apis.proxy, AmpSetup::kTriode, LoadData{});
    apis.parent.Publish();
    module->Prepare(false, 44100, 128);
    const timeeffecttest::KnobThreadRun run =
        timeeffecttest::TurnKnobsWhileBlocksRun(*module, 1500, 300, 0.3f, 0.03f, 11);
    EXPECT_TRUE(run.finite);
    EXPECT_EQ(run.blocks, 1500);
    EXPECT_GE(run.builds, 1);

    // The last prepare was at 48 kHz (block 1350): once its chains are in,
    // the tone knobs set last reach both.
    module->BuildWantedUnits();
    module->SetParameter(PreAmpModule::kBass, 0.25);
    module->SetParameter(PreAmpModule::kMid, 0.75);
    module->SetParameter(PreAmpModule::kTreble, 0.125);
    SignalBlock block(128);
    OndrelFrame frame;
    block.MakeCleared(SignalBlock::kStereo);
    module->ProcessAudioFrame(block, &frame);
    auto set = module->InstalledUnits();
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->sampleRate, 48000);
    for (const auto* unit : {set->left.get(), set->right.get()})
    {
        const auto* amp = static_cast<const AmpSetup*>(unit);
        EXPECT_FLOAT_EQ(amp->toneStack.GetLow(), 0.25f);
        EXPECT_FLOAT_EQ(amp->toneStack.GetMiddle(), 0.75f);
        EXPECT_FLOAT_EQ(amp->toneStack.GetHigh(), 0.125f);
    }
}
