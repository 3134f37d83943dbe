// The loop player: the frame it returns while the loop plays, with playback
// off, across the loop's end and after a clear.
#include "LooperTestSupport.h"

#include <gtest/gtest.h>

#include <map>

using namespace looptest;
using LiveTracks::LiveTracksModule;

TEST(LoopPlayer, RecordedLoopHasTheExpectedEvents)
{
    Rig rig;
    RecordTwoNotes(rig);
    const LiveTracksModule& m = *rig.looper;
    ASSERT_EQ(m.loopLength.load(), 1378);
    ASSERT_EQ(m.events.Size(), 2);
    EXPECT_EQ(m.events[0].start, 1376);
    EXPECT_EQ(m.events[0].length, 100);
    EXPECT_EQ(m.events[1].start, 196);
    EXPECT_EQ(m.events[1].length, 50);
}

// Over one whole loop with a live note held: only loop voices come back, at
// most 8, with new ids from the running counter, each entering at age 1 with
// its event's first frame; note 64 sounds on across the loop's end.
TEST(LoopPlayer, PlaybackReturnsOnlyLoopVoicesAndAnEventSoundsAcrossTheWrap)
{
    Rig rig;
    const int32_t firstId = NextVoiceId.load();
    RecordTwoNotes(rig);
    rig.played.Strike(99, 50.0f);
    std::map<int32_t, int> framesOfNote;
    std::map<int32_t, std::vector<int32_t>> idsOfNote;
    for (int i = 0; i < rig.last.notes.count; ++i)
        idsOfNote[rig.last.notes.voices[i].note].push_back(rig.last.notes.voices[i].id);
    float phase = rig.looper->loopPhase.load();
    int32_t beforeWrap = 0, afterWrap = 0;
    for (int b = 0; b < 1378 + 50; ++b)
    {
        const OndrelFrame& out = rig.Block();
        ASSERT_FALSE(rig.passedInput) << b;
        ASSERT_LE(out.notes.count, 8);
        for (int i = 0; i < out.notes.count; ++i)
        {
            const FrameVoice& v = out.notes.voices[i];
            ASSERT_GE(v.id, firstId);
            ASSERT_NE(v.note, 50);
            ++framesOfNote[v.note];
            auto& ids = idsOfNote[v.note];
            if (ids.empty() || ids.back() != v.id)
            {
                ids.push_back(v.id);
                EXPECT_EQ(v.age, 1) << b;
                EXPECT_FLOAT_EQ(v.pitch.Newest(), float(v.note)) << b;
                EXPECT_FLOAT_EQ(v.amplitude.Newest(), v.note == 64 ? 70.0f : 50.0f);
            }
        }
        const float now = rig.looper->loopPhase.load();
        const FrameVoice* on64 = VoiceOn(out, 64);
        if (now < phase)
            afterWrap = on64 != nullptr ? on64->id : -1;
        else if (now > 0.99f)
            beforeWrap = on64 != nullptr ? on64->id : -1;
        phase = now;
    }
    EXPECT_NEAR(framesOfNote[67], 50, 1);
    EXPECT_EQ(idsOfNote[67].size(), 1u);
    // Note 64 started where the stop left the loop, then again at loop block
    // 1376, one voice across the loop start.
    EXPECT_EQ(idsOfNote[64].size(), 2u);
    EXPECT_GT(beforeWrap, 0);
    EXPECT_EQ(afterWrap, beforeWrap);
}

TEST(LoopPlayer, PlaybackOffPassesTheInputFrame)
{
    Rig rig;
    RecordTwoNotes(rig);
    rig.Set(LiveTracksModule::kPlayback, 0.0);
    rig.played.Strike(99, 50.0f);
    for (int b = 0; b < 160; ++b) // to loop block 212, inside note 67
    {
        const OndrelFrame& out = rig.Block();
        ASSERT_TRUE(rig.passedInput);
        ASSERT_EQ(out.notes.count, 1);
        EXPECT_EQ(out.notes.voices[0].id, 99);
    }
    // The loop voices still follow the loop meanwhile.
    EXPECT_NE(VoiceOn(rig.looper->outputFrame, 67), nullptr);
}

TEST(LoopPlayer, AClearEmptiesTheLoopAndTurnsPlaybackOffUnlessTheSwitchIsOn)
{
    for (const double toggle : {0.3, 0.5, 1.0})
    {
        Rig rig;
        RecordTwoNotes(rig);
        rig.Blocks(160); // to loop block 212, inside note 67
        ASSERT_NE(VoiceOn(rig.last, 67), nullptr);
        rig.Set(LiveTracksModule::kPlayback, toggle);
        rig.looper->clearRequested.store(true);
        const OndrelFrame& out = rig.Block();
        const LiveTracksModule& m = *rig.looper;
        EXPECT_EQ(m.loopLength.load(), 0);
        EXPECT_TRUE(m.events.Empty());
        EXPECT_EQ(m.playing.load(), toggle > 0.5) << toggle;
        EXPECT_EQ(rig.passedInput, toggle <= 0.5);
        EXPECT_EQ(m.outputFrame.notes.count, 0);
        if (toggle > 0.5)
        {
            EXPECT_EQ(out.notes.count, 0);
        }
    }
}

// A new recording replaces the loop: the loop voice sounding then ends in the
// same pass, and so does its entry in the voice-to-event table (a voice whose
// event is gone would otherwise be fed by whatever event takes its index).
TEST(LoopPlayer, ReplacingTheLoopEndsItsSoundingVoices)
{
    Rig rig;
    RecordTwoNotes(rig);
    // Loop block 220 of the second pass: note 67 sounds, 1.28 beats after a
    // bar line.
    rig.RunUntil(16.0 + 1378 / rig.parent.BlocksPerBeat() + 220 / rig.parent.BlocksPerBeat());
    ASSERT_NE(VoiceOn(rig.last, 67), nullptr);
    rig.Set(LiveTracksModule::kRecord, 1.0);
    rig.Block();
    ASSERT_TRUE(rig.looper->recording.load());
    EXPECT_EQ(rig.looper->outputFrame.notes.count, 0);

    // The new loop plays with fresh voices of its own event.
    rig.Blocks(3);
    rig.played.Strike(5, 72.0f);
    rig.Blocks(40);
    rig.played.End(5);
    rig.RunUntil(24.0 + 4.2);
    rig.Set(LiveTracksModule::kRecord, 0.0);
    rig.Block();
    ASSERT_EQ(rig.looper->events.Size(), 1);
    int heard = 0;
    for (int b = 0; b < 700; ++b)
    {
        const OndrelFrame& out = rig.Block();
        for (int i = 0; i < out.notes.count; ++i)
        {
            EXPECT_EQ(out.notes.voices[i].note, 72);
            ++heard;
        }
    }
    EXPECT_NEAR(heard, 40, 1);
}
