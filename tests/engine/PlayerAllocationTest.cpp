// A player block allocates nothing once warmed up: tracker slot, voice
// following, table take, live-track recording and the output stage.
#include "PlayerTestSupport.h"
#include "support/AllocationCounter.h"
#include "tracks/LiveTrack.h"

#include <gtest/gtest.h>

using namespace playertest;

TEST(OndrelPlayer, BlocksAllocateNothingAfterWarmUp)
{
    PlayerRig rig;
    OndrelPlayer& p = *rig.player;
    p.Prepare(48000);
    p.SetOutputProcessing(std::make_unique<FakeStage>());
    p.EnableOutputProcessing(true);
    for (int i = 0; i < 6; ++i)
        rig.tracker->AddVoice(100 + i, 45.0f + 2 * i, 40.0f);
    rig.controllers = {{1, 64}, {11, 90}, {64, 127}};
    ASSERT_TRUE(p.StartLiveTrack(110));
    for (int i = 0; i < 4; ++i)
        rig.Block();

    p.GetTables().Edit(3, 1).x1 = 0.2f;
    p.PublishParameterTable();

    tonvik::test::ScopedAllocationCount count;
    for (int i = 0; i < 500; ++i)
    {
        // Voices come and go on the tracker's side.
        NoteList& notes = rig.tracker->out.notes;
        if (i % 50 == 25)
            notes.count = 3;
        else if (i % 50 == 0)
            notes.count = 6;
        rig.Block(i % 2 ? 44100 : 48000);
    }
    EXPECT_EQ(count.Allocations(), 0);
    EXPECT_FLOAT_EQ(p.GetDrawnParameterBlock(3)[1].x1, 0.2f);
    EXPECT_GT(p.GetLiveTrack()->GetEventQueue().GetNumReady(), 0);
}
