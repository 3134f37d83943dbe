// The grip steps of the live track's annotation: chord groups and the notes
// they set aside, the grip chosen per group along the chord segments, the
// strings of the notes, the purge after a stop, long tracks, and the track
// thread annotating what reaches its queue.

#include "tracks/LiveTrack.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace live_track_grips_test
{
struct Struck
{
    int chordTime;
    int note;
    int level = 40;
    int frames = 20;
    int chord = 1;
};

TrackEvent StruckEvent(const Struck& n)
{
    TrackEvent e;
    e.start = e.chordTime = n.chordTime;
    e.note = n.note;
    e.level = n.level;
    e.frames = n.frames;
    e.chord = n.chord;
    return e;
}

std::unique_ptr<LiveTrack> GripTrack(const std::vector<Struck>& notes)
{
    auto track = std::make_unique<LiveTrack>();
    for (const Struck& n : notes)
        track->Insert(StruckEvent(n));
    return track;
}

Grip GripOf(std::initializer_list<int> frets)
{
    Grip g;
    size_t s = 0;
    for (int f : frets)
        g.fret[s++] = static_cast<uint8_t>(f);
    return g;
}

constexpr int X = kGripNotPlayed;

std::vector<int> RemovedOf(const LiveTrack& track)
{
    std::vector<int> removed;
    for (const TrackEvent& e : track.Events())
        removed.push_back(e.removed);
    return removed;
}

std::vector<int> StringsOf(const LiveTrack& track)
{
    std::vector<int> strings;
    for (const TrackEvent& e : track.Events())
        strings.push_back(e.string);
    return strings;
}

// Every note of a group with a chosen grip sits on a string that grip plays
// at the note's pitch.
void ExpectStringsFromChosenGrips(LiveTrack& track)
{
    StringTuning standard;
    standard.SetStandard();
    for (const TrackEvent& e : track.Events())
    {
        const int choice = track.ChosenGrip(e.group);
        if (choice < 0 || e.removed != 0)
            continue;
        const Grip& grip = track.GroupGrips(e.group)[static_cast<size_t>(choice)];
        ASSERT_GE(e.string, 0);
        ASSERT_LT(e.string, kGripStrings);
        EXPECT_NE(grip.fret[e.string], kGripNotPlayed);
        EXPECT_EQ(standard.NoteAt(static_cast<uint8_t>(e.string), grip.fret[e.string]), e.note);
    }
}

// Waits (bounded) until the track's thread has left `count` events in the
// list, each with a string.
std::vector<TrackEvent> WaitForStrings(const LiveTrack& track, size_t count)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;)
    {
        auto events = track.CopyEvents();
        const bool done = events.size() == count &&
                          std::all_of(events.begin(), events.end(), [](const TrackEvent& e) { return e.string >= 0; });
        if (done || std::chrono::steady_clock::now() > until)
            return events;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}
} // namespace live_track_grips_test

using namespace live_track_grips_test;

TEST(LiveTrackGrips, EachChordTimeIsAGroupAndANoteStruckTwiceKeepsTheLonger)
{
    auto track = GripTrack(
        {{1000, 52, 40, 10}, {1000, 52, 40, 30}, {1000, 59}, {1200, 55, 40, 25}, {1200, 55, 40, 25}, {1350, 64}});
    track->FindGroupGrips();
    std::vector<int> groups;
    for (const TrackEvent& e : track->Events())
        groups.push_back(e.group);
    EXPECT_EQ(groups, (std::vector<int>{0, 0, 0, 1, 1, 2}));
    // Equal lengths: the earlier one goes.
    EXPECT_EQ(RemovedOf(*track), (std::vector<int>{1, 0, 0, 1, 0, 0}));
    // E3 and B3 together: the cheapest grip first.
    ASSERT_FALSE(track->GroupGrips(0).empty());
    EXPECT_EQ(track->GroupGrips(0)[0], GripOf({X, X, 2, X, 0, X}));
    EXPECT_FALSE(track->GroupGrips(1).empty());
    EXPECT_EQ(track->GroupGrips(2)[0], GripOf({X, X, X, X, X, 0}));
    EXPECT_TRUE(track->GroupGrips(3).empty());
}

TEST(LiveTrackGrips, ASevenNoteRunLosesNotesOneByOneUntilAGripFitsAndAStopPurgesThem)
{
    // Seven notes fit no grip; without the quietest (64) E2 and F2 still both
    // need the low E string, so the next quietest (E2) goes too.
    const std::vector<Struck> run = {
        {0, 40, 20}, {0, 41, 90}, {0, 45, 80}, {0, 50, 70}, {0, 55, 60}, {0, 59, 50}, {0, 64, 10},
    };
    auto track = GripTrack(run);
    track->FindGroupGrips();
    EXPECT_EQ(RemovedOf(*track), (std::vector<int>{1, 0, 0, 0, 0, 0, 1}));
    ASSERT_FALSE(track->GroupGrips(0).empty());
    EXPECT_EQ(track->GroupGrips(0)[0], GripOf({1, 0, 0, 0, 0, X}));

    // Through the track's own drain: a stop asks for the purge, which erases
    // the set-aside notes after the pass.
    LiveTrack live;
    live.Start(100);
    live.ArmRecording();
    for (const Struck& n : run)
        ASSERT_TRUE(live.GetEventQueue().Push(StruckEvent(n)));
    live.Stop();
    ASSERT_TRUE(live.GetPurgeFlag());
    EXPECT_TRUE(live.DrainQueues());
    const auto kept = live.CopyEvents();
    ASSERT_EQ(kept.size(), 5u);
    for (const TrackEvent& e : kept)
    {
        EXPECT_EQ(e.removed, 0);
        EXPECT_NE(e.note, 40);
        EXPECT_NE(e.note, 64);
    }
}

TEST(LiveTrackGrips, StringLockedNotesAndUserStringsSteerTheGrips)
{
    // A locked note keeps only grips that play it on its string.
    auto locked = GripTrack({{0, 52}, {0, 59}});
    locked->Events()[0].string = 1; // E3 at the 7th fret of the A string
    locked->Events()[0].stringLock = -1;
    locked->FindGroupGrips();
    ASSERT_FALSE(locked->GroupGrips(0).empty());
    for (const Grip& g : locked->GroupGrips(0))
        EXPECT_EQ(g.fret[1], 7);
    EXPECT_EQ(RemovedOf(*locked), (std::vector<int>{0, 0}));

    // Two notes given the same string: the later one is set aside.
    auto pasted = GripTrack({{0, 45, 40}, {0, 47, 40}});
    for (TrackEvent& e : pasted->Events())
    {
        e.string = e.fixedString = 1;
        e.stringLock = -1;
    }
    pasted->FindGroupGrips();
    EXPECT_EQ(RemovedOf(*pasted), (std::vector<int>{0, 1}));

    // A played note sitting on a pasted note's string gives way to it.
    auto mixed = GripTrack({{0, 47, 90}, {0, 45, 10}});
    mixed->Events()[0].string = 1;
    mixed->Events()[0].stringLock = -1;
    mixed->Events()[1].string = mixed->Events()[1].fixedString = 1;
    mixed->Events()[1].stringLock = -1;
    mixed->FindGroupGrips();
    EXPECT_EQ(RemovedOf(*mixed), (std::vector<int>{1, 0}));
}

TEST(LiveTrackGrips, GripsStartInOpenPositionAndFollowTheLastSegmentsLowestFret)
{
    auto track = GripTrack({
        // C major: the open shape (lowest fret 1) is nearest fret 0.
        {0, 48, 40, 20, 1},
        {0, 52, 40, 20, 1},
        {0, 55, 40, 20, 1},
        {0, 60, 40, 20, 1},
        {0, 64, 40, 20, 1},
        // A4 alone: fret 5 of the high E string is nearest fret 1 above it.
        {600, 69, 40, 20, 2},
        // C#3 after fret 5: fret 4 of the A string lies nearer but below,
        // so fret 9 of the low E string.
        {1200, 49, 40, 20, 3},
        // A2 after fret 9: the open A string pays no penalty.
        {1800, 45, 40, 20, 4},
    });
    track->FindGroupGrips();
    track->ChooseGrips();
    track->AssignStrings();
    EXPECT_EQ(track->GroupGrips(0)[static_cast<size_t>(track->ChosenGrip(0))], GripOf({X, 3, 2, 0, 1, 0}));
    EXPECT_EQ(track->ChordPosition(1), 1);
    EXPECT_EQ(track->ChordPosition(2), 5);
    EXPECT_EQ(track->ChordPosition(3), 9);
    EXPECT_EQ(track->ChordPosition(4), 0);
    EXPECT_EQ(StringsOf(*track), (std::vector<int>{1, 2, 3, 4, 5, 5, 0, 1}));
    ExpectStringsFromChosenGrips(*track);

    // A chord pin sets the target of its segment; a grip pin leaves one grip.
    track->ChordPins()[600] = 12;
    track->ChooseGrips();
    EXPECT_EQ(track->ChordPosition(2), 14); // A4 at fret 14 of the G string
    track->Pins()[1800] = 1;                // A2 at the low E string's 5th fret rather than open
    track->ChooseGrips();
    track->AssignStrings();
    ASSERT_EQ(track->ChosenGrip(3), 1);
    EXPECT_EQ(track->GroupGrips(3)[1], GripOf({5, X, X, X, X, X}));
    EXPECT_EQ(track->Events()[7].string, 0);
    ExpectStringsFromChosenGrips(*track);
    // A pin past the group's grips (the list changed since) is ignored.
    track->Pins()[1800] = 99;
    track->ChooseGrips();
    EXPECT_EQ(track->ChosenGrip(3), 0);
}

TEST(LiveTrackGrips, ASegmentWithAGroupWithoutGripsChoosesNothing)
{
    // B1 lies below the low E string: its group keeps no grips, so its whole
    // segment keeps its strings and position 0.
    auto track = GripTrack({{0, 69, 40, 20, 1}, {300, 35, 40, 20, 2}, {450, 64, 40, 20, 2}, {600, 69, 40, 20, 3}});
    track->Events()[2].string = 3;
    track->FindGroupGrips();
    EXPECT_TRUE(track->GroupGrips(1).empty());
    EXPECT_FALSE(track->GroupGrips(2).empty());
    EXPECT_EQ(RemovedOf(*track), (std::vector<int>{0, 1, 0, 0}));
    track->ChooseGrips();
    track->AssignStrings();
    EXPECT_EQ(track->ChosenGrip(1), -1);
    EXPECT_EQ(track->ChordPosition(2), 0);
    EXPECT_EQ(StringsOf(*track), (std::vector<int>{5, -1, 3, 5}));
    EXPECT_EQ(track->ChordPosition(3), 5); // the target starts over from 0
}

TEST(LiveTrackGrips, CountLockedMatchesCountsLockedNotesOnTheGripsFrets)
{
    TrackEvent a = StruckEvent({0, 52}), b = StruckEvent({0, 47}), c = StruckEvent({0, 59}), d = StruckEvent({0, 64});
    a.string = 2; // E3 at the D string's 2nd fret
    a.stringLock = -1;
    b.string = 1; // B2 at the A string's 2nd fret
    b.stringLock = -1;
    c.string = 4; // B3 open, not locked
    d.string = -1;
    d.stringLock = -1;
    std::vector<TrackEvent*> events = {&a, &b, &c, &d};
    EXPECT_EQ(LiveTrack::CountLockedMatches(events, GripOf({0, 2, 2, 1, 0, 0})), 2);
    EXPECT_EQ(LiveTrack::CountLockedMatches(events, GripOf({X, 2, 3, X, 0, X})), 1);
    EXPECT_EQ(LiveTrack::CountLockedMatches(events, Grip()), 0);
}

TEST(LiveTrackGrips, AThreeThousandEventTrackAnnotatesEveryGroupAndSegment)
{
    // Single notes 200 ms apart, alternating F2 and B4 (too far apart for
    // one hand): 3,000 chord times, each a segment of its own.
    std::vector<Struck> notes;
    for (int i = 0; i < 3000; ++i)
        notes.push_back({i * 200, i % 2 == 0 ? 41 : 71, 40, 20, i + 1});
    auto track = GripTrack(notes);
    track->AnnotateAll();
    ASSERT_GE(track->GroupCount(), 3000);
    const auto& events = track->Events();
    std::vector<int> times;
    for (size_t i = 0; i < events.size(); ++i)
    {
        const TrackEvent& e = events[i];
        ASSERT_EQ(e.removed, 0) << i;
        ASSERT_EQ(e.string, e.note == 41 ? 0 : 5) << i;
        ASSERT_GE(track->ChosenGrip(e.group), 0) << i;
        if (i > 0)
        {
            ASSERT_GT(e.chordTime, events[i - 1].chordTime) << i;
        }
    }
    EXPECT_EQ(events.back().group, 2999);
    EXPECT_FALSE(track->GroupGrips(2999).empty());
    ASSERT_GT(track->PositionCount(), events.back().chord);
    EXPECT_GT(events.back().chord, LiveTrack::kPositions);
    EXPECT_EQ(track->ChordPosition(events.back().chord), 7);
    ExpectStringsFromChosenGrips(*track);
}

TEST(LiveTrackGrips, AStartedTrackAnnotatesWhatReachesItsQueue)
{
    LiveTrack track;
    track.Start(100);
    track.startThread();
    // A strummed open C chord, then A4 and a G2 alone.
    const std::vector<Struck> played = {{1000, 48}, {1008, 52}, {1016, 55}, {1024, 60},
                                        {1032, 64}, {1800, 69}, {2600, 43}};
    for (const Struck& n : played)
        ASSERT_TRUE(track.GetEventQueue().Push(StruckEvent(n)));
    const auto events = WaitForStrings(track, played.size());
    track.stopThread(2000);
    ASSERT_EQ(events.size(), played.size());
    EXPECT_EQ(StringsOf(track), (std::vector<int>{1, 2, 3, 4, 5, 5, 0}));
    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ(events[i].chordTime, 1050) << i;
        EXPECT_EQ(events[i].group, 0) << i;
    }
    EXPECT_EQ(events[5].group, 1);
    EXPECT_EQ(events[6].group, 2);
    EXPECT_EQ(events[6].chordTime, 2550);
}
