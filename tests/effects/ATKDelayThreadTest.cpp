// "Delay" with its knobs turned on one thread while blocks run on another, and
// the sample rate changing under it: every unit set is built off the audio
// thread and every setting reaches the lines on the audio thread. Run under
// ThreadSanitizer it must report nothing.
#include "ATKDelayTestSupport.h"
#include "TimeEffectTestSupport.h"

using delaytest::DelayRig;
using delaytest::ExpectEchoes;

TEST(ATKDelayThreads, KnobsAndRateChangesWhileBlocksRun)
{
    DelayRig rig;
    const timeeffecttest::KnobThreadRun run =
        timeeffecttest::TurnKnobsWhileBlocksRun(*rig.module, 3000, 500, 1.0f, 0.01f, 7);
    EXPECT_TRUE(run.finite);
    EXPECT_EQ(run.blocks, 3000);
    EXPECT_GE(run.builds, 1);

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
