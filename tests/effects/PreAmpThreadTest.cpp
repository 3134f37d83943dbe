// "Tube Amp" with its knobs turned on one thread while blocks run on another,
// and the sample rate changing under it: chains are built and tone stacks
// designed off the audio thread, and both chains take the newest tone design
// between two blocks. Run under ThreadSanitizer it must report nothing.
#include "EffectModuleTestSupport.h"

#include "effects/amp/AmpSetup.h"
#include "effects/amp/PreAmpModule.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <random>
#include <thread>

TEST(PreAmpThreads, KnobsAndRateChangesWhileBlocksRun)
{
    effecttest::Apis apis(44100);
    auto module = std::make_unique<PreAmpModule>(apis.proxy, AmpSetup::kTriode, LoadData{});
    apis.parent.Publish();
    module->Prepare(false, 44100, 128);
    std::atomic<bool> done{false};
    std::atomic<int> blocks{0};
    bool finite = true;

    std::thread audio([&] {
        SignalBlock block(128);
        block.Reserve();
        OndrelFrame frame;
        for (int b = 0; b < 1500; ++b)
        {
            if (b % 300 == 150)
                module->Prepare(false, (b / 300) % 2 == 0 ? 48000 : 44100, 128);
            auto* area = static_cast<SignalBlock::StereoArea*>(block.MakeCleared(SignalBlock::kStereo));
            for (int k = 0; k < 128; ++k)
                area->left[k] = area->right[k] = 0.3f * std::sin(0.03f * static_cast<float>(b * 128 + k));
            module->ProcessAudioFrame(block, &frame);
            for (int k = 0; k < 128; ++k)
                finite = finite && std::isfinite(block.Stereo()->left[k]) && std::isfinite(block.Stereo()->right[k]);
            blocks.store(b + 1);
        }
        done.store(true);
    });

    std::mt19937 random(11);
    std::uniform_real_distribution<double> value(-0.5, 1.5);
    int builds = 0;
    while (!done.load())
    {
        for (int i = 0; i < 4; ++i)
            module->SetParameter(i, value(random));
        builds += module->BuildWantedUnits() ? 1 : 0;
        std::this_thread::yield();
    }
    audio.join();
    EXPECT_TRUE(finite);
    EXPECT_EQ(blocks.load(), 1500);
    EXPECT_GE(builds, 1);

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
