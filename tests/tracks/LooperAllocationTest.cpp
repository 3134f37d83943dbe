// The looper's audio pass allocates nothing: recording 8 notes, closing them
// into the arena, stopping, and playing 8 loop voices back.
#include "LooperTestSupport.h"

#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

using namespace looptest;
using LiveTracks::LiveTracksModule;

TEST(LooperAllocation, RecordingAndPlayingEightVoicesAllocateNothing)
{
    Rig rig;
    rig.Play(16.0);
    rig.Set(LiveTracksModule::kRecord, 1.0);
    LooperModule& m = *rig.looper;
    int64_t allocations = 0;
    auto pass = [&] {
        tonvik::test::ScopedAllocationCount count;
        m.ProcessNoteFrame(&rig.played.frame);
        allocations += count.Allocations();
        rig.parent.Advance();
        rig.played.Next();
    };
    // Eight notes at a time, each struck again every 40 blocks: 8.3 beats.
    int32_t id = 1;
    for (int b = 0; b < 1430; ++b)
    {
        if (b % 40 == 3)
        {
            rig.played.EndAll();
            for (int k = 0; k < 8; ++k)
                rig.played.Strike(id++, 60.0f + float(k));
        }
        pass();
    }
    rig.played.EndAll();
    rig.Set(LiveTracksModule::kRecord, 0.0);
    pass();
    ASSERT_FALSE(m.recording.load());
    ASSERT_GT(m.events.Size(), 200);
    // Two passes of the loop with 8 voices sounding, the input held.
    rig.played.Strike(999, 40.0f);
    int most = 0;
    for (int b = 0; b < 2 * 1378; ++b)
    {
        pass();
        most = std::max(most, m.outputFrame.notes.count);
    }
    EXPECT_EQ(most, 8);
    // A clear and a new recording.
    m.clearRequested.store(true);
    pass();
    rig.Set(LiveTracksModule::kRecord, 1.0);
    for (int b = 0; b < 200; ++b)
        pass();
    EXPECT_EQ(allocations, 0);
}
