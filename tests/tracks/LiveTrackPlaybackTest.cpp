// The live track's playback step: speed, thinning the play frame to the
// sounding events, lastPassed, no allocation; and the grip map it builds.

#include "support/AllocationCounter.h"
#include "tracks/LiveTrack.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace live_track_playback
{
// Both keys get the same time, so searches by start and by chord time agree here. A length of n
// frames lasts 4n ms in the cases below: 2 frames from 10 end at 18.
TrackEvent EventAt(int start, int note, int frames, bool removed = false)
{
    TrackEvent e;
    e.start = e.chordTime = start;
    e.note = note;
    e.level = 20;
    e.frames = frames;
    e.removed = removed ? 1 : 0;
    return e;
}

// With no voices in the frame, its duration is the one input that moves the track.
OndrelFrame FrameOfMs(float ms)
{
    OndrelFrame f;
    f.notes.count = 0;
    f.durationInMs = ms;
    return f;
}

// Appends at the old count without a bounds check, so the caller must stay within the voice array.
void AddVoice(OndrelFrame& frame, int note)
{
    FrameVoice& v = frame.notes.voices[frame.notes.count++];
    v.Start(2000 + note, note, static_cast<float>(note), 0.5f, 0.5f, 0, 0);
}
} // namespace live_track_playback

using namespace live_track_playback;

TEST(LiveTrackPlayback, ConstructionBuildsTheGripMap)
{
    LiveTrack track;
    EXPECT_EQ(track.GetGripMap().size(), 192u);
    EXPECT_FALSE(track.GetGripMap().at("Am").empty());
    EXPECT_EQ(track.GetSpeedPercent(), 100);
    EXPECT_EQ(track.GetLastPassed(), -1);
    EXPECT_EQ(track.GetSelectionStart(), 0);
    EXPECT_EQ(track.GetSelectionEnd(), 0);
}

// Each step adds the frame's duration times the speed: 4 ms adds 4 at 100%, 2 at 50% and 10 at
// 250%, giving 4, 6 and 16. Stopping here freezes the position rather than resetting it.
TEST(LiveTrackPlayback, RunningWithoutRecordingAdvancesBySpeed)
{
    LiveTrack track;
    track.Play();
    ASSERT_TRUE(track.IsPlaying());
    ASSERT_FALSE(track.IsRecording());
    const OndrelFrame frame = FrameOfMs(4.0f);
    track.ProcessFrame(frame);
    EXPECT_DOUBLE_EQ(track.GetPosition(), 4.0);
    track.SetSpeedPercent(50);
    track.ProcessFrame(frame);
    EXPECT_DOUBLE_EQ(track.GetPosition(), 6.0);
    track.SetSpeedPercent(250);
    track.ProcessFrame(frame);
    EXPECT_DOUBLE_EQ(track.GetPosition(), 16.0);
    track.Stop();
    track.ProcessFrame(frame);
    EXPECT_DOUBLE_EQ(track.GetPosition(), 16.0);
}

TEST(LiveTrackPlayback, PlayFrameKeepsOnlyNotesOfSoundingEventsAndLastPassedFollows)
{
    LiveTrack track;
    track.Insert(EventAt(0, 40, 100));        // sounds 0 .. 400 ms
    track.Insert(EventAt(10, 45, 2));         // over by 18 ms
    track.Insert(EventAt(12, 50, 100, true)); // removed: never sounds
    track.Insert(EventAt(500, 55, 10));
    // Starting at -4 makes five frames of 4 ms end exactly at 16, past the event at 10 and its end
    // at 18 still to come only by 2 ms.
    track.Seek(-4);
    EXPECT_EQ(track.GetLastPassed(), -1);
    track.Play(); // a stop first: the play frame is emptied
    EXPECT_EQ(track.GetPlayFrame().notes.count, 0);
    for (int note : {40, 45, 50, 55, 60})
        AddVoice(track.PlayFrame(), note);
    const OndrelFrame frame = FrameOfMs(4.0f);
    for (int i = 0; i < 5; ++i) // to 16 ms
        track.ProcessFrame(frame);
    EXPECT_DOUBLE_EQ(track.GetPosition(), 16.0);
    const NoteList& voices = track.GetPlayFrame().notes;
    ASSERT_EQ(voices.count, 1);
    EXPECT_EQ(voices.voices[0].note, 40);
    // A started voice has age 1, and five frames make it 6.
    EXPECT_EQ(voices.voices[0].age, 6);  // aged every frame
    EXPECT_EQ(track.GetLastPassed(), 1); // the removed event at 12 is passed over

    // Another 500 ms. The event at 500 sounds until 540, yet its voice was dropped early on and
    // thinning never brings one back, so the frame is empty.
    for (int i = 0; i < 125; ++i) // to 516 ms
        track.ProcessFrame(frame);
    EXPECT_EQ(track.GetPlayFrame().notes.count, 0);
    EXPECT_EQ(track.GetLastPassed(), 3);
}

TEST(LiveTrackPlayback, PlaybackOfTenThousandEventsAllocatesNothing)
{
    LiveTrack track;
    for (int i = 0; i < 10000; ++i)
        track.Insert(EventAt(i * 3, 40 + i % 50, 40));
    track.Play();
    for (int note = 40; note < 56; ++note)
        AddVoice(track.PlayFrame(), note);
    const OndrelFrame frame = FrameOfMs(2.9f);
    // Counting starts once the list, the voices and the frame exist, so only the playback steps
    // are measured.
    tonvik::test::ScopedAllocationCount count;
    // 2000 steps of 2.9 ms reach about 5800 ms; with a start every 3 ms that is near event 1933,
    // well above the 1000 asked for below.
    for (int i = 0; i < 2000; ++i)
        track.ProcessFrame(frame);
    EXPECT_EQ(count.Allocations(), 0);
    EXPECT_GT(track.GetLastPassed(), 1000);
}

TEST(LiveTrackPlayback, APlaybackStepThatFindsTheListLockedStillAdvances)
{
    LiveTrack track;
    track.Insert(EventAt(0, 40, 100));
    track.Seek(-10);
    track.Play();
    // Added after Play, which empties the play frame.
    AddVoice(track.PlayFrame(), 40);
    const OndrelFrame frame = FrameOfMs(4.0f);
    {
        std::atomic<bool> locked{false}, release{false};
        // The lock must be held by another thread: a JUCE critical section is re-entrant, so this
        // thread would get it again at once.
        std::thread other([&] {
            const juce::ScopedLock held(track.GetListLock());
            locked = true;
            while (!release.load())
                std::this_thread::yield();
        });
        while (!locked.load())
            std::this_thread::yield();
        // Has to return without waiting for the lock, since release is set only further down; a
        // blocking step would hang here.
        track.ProcessFrame(frame);
        EXPECT_DOUBLE_EQ(track.GetPosition(), -6.0);
        EXPECT_EQ(track.GetPlayFrame().notes.count, 1); // not thinned while locked
        EXPECT_EQ(track.GetLastPassed(), -1);
        release = true;
        // Joined before the block ends because the thread uses both flags by reference.
        other.join();
    }
    track.ProcessFrame(frame); // -2 ms: nothing sounds yet
    EXPECT_EQ(track.GetPlayFrame().notes.count, 0);
    EXPECT_EQ(track.GetLastPassed(), -1);
    // Now at 2 ms, past the start at 0.
    track.ProcessFrame(frame);
    EXPECT_EQ(track.GetLastPassed(), 0);
}
