// "Delay" with its knobs turned on one thread while blocks run on another, and
// the sample rate changing under it: every unit set is built off the audio
// thread and every setting reaches the lines on the audio thread. Run under
// ThreadSanitizer it must report nothing.
#include "ATKDelayTestSupport.h"

#include <atomic>
#include <cmath>
#include <random>
#include <thread>

using delaytest::DelayRig;
using delaytest::ExpectEchoes;

TEST(ATKDelayThreads, KnobsAndRateChangesWhileBlocksRun)
{
    DelayRig rig;
    std::atomic<bool> done{false};
    std::atomic<int> blocks{0};
    bool finite = true;

    std::thread audio([&] {
        SignalBlock block(128);
        block.Reserve();
        OndrelFrame frame;
        for (int b = 0; b < 3000; ++b)
        {
            if (b % 500 == 250)
                rig.module->Prepare(false, (b / 500) % 2 == 0 ? 48000 : 44100, 128);
            auto* area = static_cast<SignalBlock::StereoArea*>(block.MakeCleared(SignalBlock::kStereo));
            for (int k = 0; k < 128; ++k)
                area->left[k] = area->right[k] = std::sin(0.01f * static_cast<float>(b * 128 + k));
            rig.module->ProcessAudioFrame(block, &frame);
            for (int k = 0; k < 128; ++k)
                finite = finite && std::isfinite(block.Stereo()->left[k]) && std::isfinite(block.Stereo()->right[k]);
            blocks.store(b + 1);
        }
        done.store(true);
    });

    std::mt19937 random(7);
    std::uniform_real_distribution<double> value(-0.5, 1.5);
    int builds = 0;
    while (!done.load())
    {
        for (int i = 0; i < 4; ++i)
            rig.module->SetParameter(i, value(random));
        builds += rig.module->BuildWantedUnits() ? 1 : 0;
        std::this_thread::yield();
    }
    audio.join();
    EXPECT_TRUE(finite);
    EXPECT_EQ(blocks.load(), 3000);
    EXPECT_GE(builds, 1);

    // Last prepare at 44.1 kHz (block 2750): once its set is in, the knobs
    // set last are what is heard.
    rig.module->BuildWantedUnits();
    rig.Set(ATKDelayModule::kDelayTime, 0.1);
    rig.Set(ATKDelayModule::kFeedback, 0.5);
    rig.Set(ATKDelayModule::kSlapback, 0.0);
    rig.Set(ATKDelayModule::kDryWet, 1.0);
    rig.module->Prepare(false, 44100, 128);
    EXPECT_EQ(rig.module->InstalledUnits()->sampleRate, 44100);
    ExpectEchoes(rig.Impulse(2 * 4410 + 1), 4410, {1.0f, 0.5f, 0.25f}, "after the threads");
}
