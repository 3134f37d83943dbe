/*
 * Plays six held notes through a rig, with and without bank renderers, and counts heap traffic
 * once they are running. Four warm-up blocks let the notes start and the buffers reach their size.
 * A scoped counter then watches 200 more blocks, which must neither allocate nor free, nor change
 * the number of slots.
 */
#include "MODTestSupport.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>

using modtest::NotePlayer;
using modtest::Rig;

// Held notes cost no allocation: the slots, the bank's renderers, the frames
// and the control buffers all exist once the notes have started.
TEST(BaseMODAllocation, HeldNotesAllocateNothing)
{
    for (bool renderers : {false, true})
    {
        Rig rig(renderers);
        NotePlayer player;
        const float notes[6] = {40.0f, 45.0f, 50.0f, 55.0f, 59.0f, 64.0f};
        auto block = [&](int b) {
            player.Next();
            // The pitch sways by at most 0.3 semitones around each note and the amplitude steps
            // from 60 to 99, so the controls keep moving while the same six ids stay held.
            for (int i = 0; i < 6; ++i)
                player.Play(i + 1, notes[i] + 0.3f * static_cast<float>(std::sin(0.1 * b + i)), 60.0f + (b % 40));
            rig.Block(player.Frame(), [b](int k) { return 0.1f * static_cast<float>(std::sin(0.05 * (b * 128 + k))); });
        };
        for (int b = 0; b < 4; ++b)
            block(b);
        ASSERT_EQ(rig.mod.Slots().size(), 6u);
        // The test's own output copies keep their size from here on.
        tonvik::test::ScopedAllocationCount count;
        // Counting on from 4 continues the sine input and the pitch sway where the warm-up left
        // them.
        for (int b = 4; b < 204; ++b)
        {
            player.Next();
            for (int i = 0; i < 6; ++i)
                player.Play(i + 1, notes[i] + 0.3f * static_cast<float>(std::sin(0.1 * b + i)), 60.0f + (b % 40));
            SignalBlock::StereoArea* area =
                static_cast<SignalBlock::StereoArea*>(rig.block.MakeCleared(SignalBlock::kStereo));
            for (int k = 0; k < 128; ++k)
                area->left[k] = area->right[k] = 0.1f * static_cast<float>(std::sin(0.05 * (b * 128 + k)));
            rig.mod.ProcessAudioFrame(rig.block, player.Frame());
        }
        EXPECT_EQ(count.Allocations(), 0) << renderers;
        EXPECT_EQ(count.Frees(), 0) << renderers;
        EXPECT_EQ(rig.mod.Slots().size(), 6u);
        EXPECT_EQ(rig.mod.Bank().Renderers().size(), renderers ? 6u : 0u);
    }
}
