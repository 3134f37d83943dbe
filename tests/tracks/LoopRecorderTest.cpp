// The loop recorder: when a recording starts and stops, where its notes land
// and what a stop keeps.
#include "LooperTestSupport.h"

#include <gtest/gtest.h>

using namespace looptest;
using LiveTracks::LiveTracksModule;

TEST(LoopRecorder, ArmingPutsTheLoopStartOnTheNearestFourBeatLine)
{
    struct Case
    {
        double position;
        float start;
    };
    for (const Case c : {Case{13.7, 12.0f}, Case{14.1, 16.0f}, Case{2.0, 4.0f}, Case{17.99, 16.0f}})
    {
        Rig rig;
        rig.Play(c.position);
        rig.Set(LiveTracksModule::kRecord, 1.0);
        rig.Block();
        EXPECT_TRUE(rig.looper->recording.load()) << c.position;
        EXPECT_EQ(rig.looper->recordStart.load(), c.start) << c.position;
    }
}

TEST(LoopRecorder, TheStopRoundsTheLengthToWholeBeats)
{
    struct Case
    {
        double beats;      // recorded before the stop
        int32_t stopTempo; // the tempo in the stopping block
        int32_t length;    // loopLength, -1: not checked
        double bpm;        // savedBpm
    };
    const Case cases[] = {
        {8.3, 120, 1378, 120.0}, // floor(8 x 172.27 + 0.5)
        {0.4, 120, 0, 120.0},    // under half a beat: no loop
        {3.6, 90, 919, 90.0},    // 4 beats at 90 BPM: floor(4 x 229.69 + 0.5)
        {8.3, 8, -1, 10.0},      // a tempo of 10 or less is kept as 10
    };
    for (const Case& c : cases)
    {
        Rig rig;
        rig.Play(16.0);
        rig.Set(LiveTracksModule::kRecord, 1.0);
        rig.RunUntil(16.0 + c.beats);
        rig.parent.transport.tempo = c.stopTempo;
        rig.Set(LiveTracksModule::kRecord, 0.0);
        rig.Block();
        EXPECT_FALSE(rig.looper->recording.load()) << c.beats;
        if (c.length >= 0)
        {
            EXPECT_EQ(rig.looper->loopLength.load(), c.length) << c.beats;
        }
        EXPECT_EQ(rig.looper->savedBpm.load(), c.bpm) << c.beats;
        EXPECT_EQ(rig.looper->savedSampleRate.load(), kRate);
    }
}

// A note struck 2 blocks after the loop start is kept 4 blocks earlier
// (start -2); a stop by the transport or the switch wraps it to the loop's
// end, a stop by the longest recording leaves it and turns the switch off.
TEST(LoopRecorder, ANoteStartingTwoBlocksInWrapsUnlessTheLongestRecordingStopsIt)
{
    enum Stop
    {
        kTransport,
        kToggle,
        kLongest
    };
    for (const Stop stop : {kTransport, kToggle, kLongest})
    {
        Rig rig;
        rig.Play(16.0);
        rig.Set(LiveTracksModule::kRecord, 1.0);
        rig.Blocks(2); // blocks 0 and 1
        rig.played.Strike(1, 64.0f);
        rig.Blocks(30);
        rig.played.End(1);
        if (stop == kLongest)
        {
            rig.RunUntil(16.0 + 60.0 + 0.01);
            rig.Block();
        }
        else
        {
            rig.RunUntil(16.0 + 8.3);
            if (stop == kTransport)
                rig.parent.transport.playing = false;
            else
                rig.Set(LiveTracksModule::kRecord, 0.0);
            rig.Block();
        }
        const LiveTracksModule& m = *rig.looper;
        ASSERT_FALSE(m.recording.load()) << stop;
        ASSERT_EQ(m.events.Size(), 1) << stop;
        EXPECT_EQ(m.events[0].length, 30) << stop;
        if (stop == kLongest)
        {
            EXPECT_EQ(m.events[0].start, -2);
            EXPECT_EQ(m.modulations[LiveTracksModule::kRecord].Value(), 0.0);
            // The switch still on in the table the audio reads starts nothing.
            rig.Blocks(3);
            EXPECT_FALSE(m.recording.load());
        }
        else
        {
            EXPECT_EQ(m.loopLength.load(), 1378) << stop;
            EXPECT_EQ(m.events[0].start, 1378 - 2) << stop;
        }
    }
}

TEST(LoopRecorder, NotesAlreadySoundingBeyondEightOrTooLongAreLeftOut)
{
    Rig rig;
    rig.played.Strike(1, 50.0f); // sounds when the recording starts on block 0
    rig.Play(16.0);
    rig.Set(LiveTracksModule::kRecord, 1.0);
    rig.Blocks(3);
    rig.played.End(1);
    rig.Block();
    for (int k = 0; k < 9; ++k)
        rig.played.Strike(10 + k, 60.0f + float(k));
    rig.Blocks(5);
    for (int k = 0; k < 9; ++k)
        rig.played.End(10 + k);
    rig.played.Strike(30, 70.0f);
    rig.Blocks(10050); // about 58 beats: under the 30 s of the looper
    rig.played.EndAll();
    rig.Block();
    rig.Set(LiveTracksModule::kRecord, 0.0);
    rig.Block();

    const LiveTracksModule& m = *rig.looper;
    ASSERT_FALSE(m.recording.load());
    std::vector<float> pitches;
    for (int32_t e = 0; e < m.events.Size(); ++e)
    {
        pitches.push_back(m.events[e].pitch[0]);
        EXPECT_EQ(m.events[e].length, m.events[e].pitch[0] == 70.0f ? 9998 : 5);
    }
    // Note 50 began on block 0, the ninth of the chord found no slot.
    EXPECT_EQ(pitches, (std::vector<float>{60, 61, 62, 63, 64, 65, 66, 67, 70}));
}

TEST(LoopRecorder, RecordedFramesKeepPitchLevelAndHarmonics)
{
    Rig rig;
    rig.Play(16.0);
    rig.Set(LiveTracksModule::kRecord, 1.0);
    rig.Blocks(5);
    FrameVoice& v = rig.played.Strike(1, 64.37f, 0.5f); // a level under 1 is kept as 1
    v.partials[2].rawAmplitude = 0.25f;
    rig.Block();
    rig.played.frame.notes.voices[0].SetCurrentPitch(64.5f);
    rig.played.frame.notes.voices[0].SetCurrentAmplitude(80.0f);
    rig.Block();
    rig.played.End(1);
    rig.Block();
    const LiveTracksModule& m = *rig.looper;
    ASSERT_EQ(m.events.Size(), 1);
    const LiveTracks::LoopEvent& e = m.events[0];
    ASSERT_EQ(e.length, 2);
    EXPECT_EQ(e.start, 5 - 4);
    EXPECT_FLOAT_EQ(e.pitch[0], 64.37f);
    EXPECT_FLOAT_EQ(e.pitch[1], 64.5f);
    EXPECT_FLOAT_EQ(e.level[0], 1.0f);
    EXPECT_FLOAT_EQ(e.level[1], 80.0f);
    EXPECT_FLOAT_EQ(e.harmonics[0], 1.0f);
    EXPECT_FLOAT_EQ(e.harmonics[2], 0.25f);
    EXPECT_FLOAT_EQ(e.harmonics[LiveTracks::kLoopHarmonics + 10], 1.0f / 11.0f);
}

// The loop moves to the bar of the first note; that note keeps its place in
// time (its start counts from the moved loop start).
TEST(LoopRecorder, TheLoopStartMovesToTheBarOfTheFirstNote)
{
    Rig rig;
    rig.Play(14.1); // loop start 16
    rig.parent.transport.songPosition = 13.0;
    rig.Set(LiveTracksModule::kRecord, 1.0);
    rig.Block();
    ASSERT_EQ(rig.looper->recordStart.load(), 12.0f);
    rig.RunUntil(21.0);
    rig.played.Strike(1, 64.0f);
    rig.Block();
    EXPECT_EQ(rig.looper->recordStart.load(), 20.0f);
    rig.Blocks(20);
    rig.played.End(1);
    rig.Block();
    ASSERT_EQ(rig.looper->events.Size(), 1);
    // One beat after the bar line: 172 blocks, kept 4 earlier.
    EXPECT_NEAR(rig.looper->events[0].start, 172 - 4, 1);
}

// Armed before a bar line and stopped before reaching it: no loop (rather
// than a length below zero).
TEST(LoopRecorder, ARecordingStoppedBeforeItsLoopStartHasNoLength)
{
    Rig rig;
    rig.Play(14.1); // loop start 16
    rig.Set(LiveTracksModule::kRecord, 1.0);
    rig.played.Strike(1, 60.0f);
    rig.RunUntil(14.5);
    rig.Set(LiveTracksModule::kRecord, 0.0);
    rig.Block();
    ASSERT_FALSE(rig.looper->recording.load());
    EXPECT_EQ(rig.looper->loopLength.load(), 0);
    EXPECT_TRUE(rig.looper->events.Empty());
}
