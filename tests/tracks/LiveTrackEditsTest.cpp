// The live track's edits, run through the command queue on the track's own
// thread: moves, erasures, pastes, pins, transposing, the selection analysis,
// undo, and edits racing playback.

#include "tracks/LiveTrack.h"
#include "tracks/LiveTrackCommands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace live_track_edits
{
TrackEvent NoteEvent(int start, int chordTime, int string, int note, int group = 0)
{
    TrackEvent e;
    e.start = start;
    e.chordTime = chordTime;
    e.string = string;
    e.note = note;
    e.group = group;
    e.level = 30;
    e.frames = 20;
    return e;
}

// Waits until the track thread has run `count` commands in all.
void WaitForEdits(const LiveTrack& track, int count)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (track.GetEditCount() < count && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(track.GetEditCount(), count);
}

bool SameEvents(const std::vector<TrackEvent>& a, const std::vector<TrackEvent>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(TrackEvent)) == 0;
}

struct CountedCommand : LiveTrack::Command
{
    explicit CountedCommand(std::atomic<int>& d) : deleted(d) {}
    ~CountedCommand() override { ++deleted; }
    void Do(LiveTrack&) override {}
    void Undo(LiveTrack&) override {}
    std::atomic<int>& deleted;
};

// The track thread runs for the test's scope. The edits are checked as the
// commands leave the list: no annotation pass runs after them unless a test
// sets one.
struct RunningTrack
{
    RunningTrack() { track.SetAnnotationPass(nullptr); }
    LiveTrack track;
    void Start() { track.startThread(); }
    ~RunningTrack() { track.stopThread(2000); }
};
} // namespace live_track_edits

using namespace live_track_edits;

TEST(LiveTrackEdits, MovingOneSixteenthLaterSnapsTheChordTime)
{
    RunningTrack r;
    r.track.Insert(NoteEvent(1000, 1010, 1, 45));
    r.track.SetSelection(0, 1);
    r.Start();
    r.track.MoveSelectionLater(); // 100 bpm: 150 ms
    WaitForEdits(r.track, 1);
    auto events = r.track.CopyEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].start, 1150);
    EXPECT_EQ(events[0].chordTime, 1200);
    EXPECT_EQ(r.track.GetSelectionStart(), 0);
    EXPECT_EQ(r.track.GetSelectionEnd(), 1);

    r.track.Undo();
    WaitForEdits(r.track, 2);
    events = r.track.CopyEvents();
    EXPECT_EQ(events[0].start, 1000);
    EXPECT_EQ(events[0].chordTime, 1010);

    r.track.MoveSelectionEarlier();
    WaitForEdits(r.track, 3);
    EXPECT_EQ(r.track.CopyEvents()[0].start, 850);
    EXPECT_EQ(r.track.CopyEvents()[0].chordTime, 900);
}

TEST(LiveTrackEdits, ErasingTheOnlyChordClearsTheSelectionAndUndoBringsItBack)
{
    RunningTrack r;
    for (int s = 0; s < 3; ++s)
        r.track.Insert(NoteEvent(500, 500, s, 45 + 5 * s));
    r.track.SetSelection(0, 3);
    const auto before = r.track.CopyEvents();
    r.Start();
    r.track.EraseSelection();
    WaitForEdits(r.track, 1);
    EXPECT_TRUE(r.track.CopyEvents().empty());
    EXPECT_EQ(r.track.GetSelectionStart(), -1);
    EXPECT_EQ(r.track.GetSelectionEnd(), -1);
    r.track.Undo();
    WaitForEdits(r.track, 2);
    EXPECT_TRUE(SameEvents(r.track.CopyEvents(), before));
}

TEST(LiveTrackEdits, ErasingAChordSelectsTheOneBefore)
{
    RunningTrack r;
    r.track.Insert(NoteEvent(100, 100, 0, 40, 0));
    r.track.Insert(NoteEvent(100, 100, 1, 47, 0));
    r.track.Insert(NoteEvent(600, 600, 0, 43, 1));
    r.track.Seek(600);
    r.Start();
    r.track.EraseChordAtPosition();
    WaitForEdits(r.track, 1);
    EXPECT_EQ(r.track.CopyEvents().size(), 2u);
    EXPECT_EQ(r.track.GetSelectionStart(), 0);
    EXPECT_EQ(r.track.GetSelectionEnd(), 2);
}

TEST(LiveTrackEdits, UndoingAPasteOfTheSelectionLeavesTheTrackUnchanged)
{
    RunningTrack r;
    r.track.Insert(NoteEvent(0, 0, 0, 40, 0));
    r.track.Insert(NoteEvent(0, 0, 1, 47, 0));
    r.track.Insert(NoteEvent(990, 1000, 2, 55, 1));
    r.track.Insert(NoteEvent(1010, 1000, 3, 59, 1));
    r.track.SetSelection(0, 2);
    const auto before = r.track.CopyEvents();
    r.Start();
    r.track.PasteSelection(1000);
    WaitForEdits(r.track, 1);
    auto pasted = r.track.CopyEvents();
    ASSERT_EQ(pasted.size(), 4u); // the chord at 1000 replaced by the selection's two notes
    EXPECT_EQ(pasted[2].start, 1000);
    EXPECT_EQ(pasted[2].note, 40);
    EXPECT_EQ(pasted[3].note, 47);
    r.track.Undo();
    WaitForEdits(r.track, 2);
    EXPECT_TRUE(SameEvents(r.track.CopyEvents(), before));
}

TEST(LiveTrackEdits, ClearingAPinAndUndoingGivesStringsAndLocksBackButNotThePins)
{
    RunningTrack r;
    Grip own; // strings 1 and 2 at frets 2 and 2: notes 47 and 52
    own.fret[1] = 2;
    own.fret[2] = 2;
    Grip other;
    other.fret[0] = 7;
    other.fret[1] = 7;
    r.track.GroupGrips(0) = {own, other};
    TrackEvent a = NoteEvent(2000, 2000, 1, 47);
    TrackEvent b = NoteEvent(2000, 2000, 2, 52);
    a.stringLock = b.stringLock = -1;
    r.track.Insert(a);
    r.track.Insert(b);
    r.track.SetSelection(0, 2);
    // Stands in for the annotation: strings of unlocked notes are chosen anew.
    r.track.SetAnnotationPass([](LiveTrack& t) {
        for (TrackEvent& e : t.Events())
            if (e.stringLock != -1)
                e.string = 5;
    });
    EXPECT_TRUE(r.track.NextGrip());
    EXPECT_EQ(r.track.Pins().at(2000), 1);
    EXPECT_TRUE(r.track.GetFlushFlag());
    EXPECT_TRUE(r.track.PreviousGrip());
    EXPECT_EQ(r.track.Pins().at(2000), 0);
    EXPECT_TRUE(r.track.PreviousGrip());
    EXPECT_EQ(r.track.Pins().at(2000), 0);
    r.track.ChordPins()[2000] = 3;
    r.Start();

    r.track.ClearPin(2000, 0);
    WaitForEdits(r.track, 1);
    auto events = r.track.CopyEvents();
    EXPECT_EQ(events[0].stringLock, 0);
    EXPECT_EQ(events[0].string, 5);
    {
        const juce::ScopedLock held(r.track.GetListLock());
        EXPECT_EQ(r.track.Pins().count(2000), 0u);
        EXPECT_EQ(r.track.ChordPins().count(2000), 0u);
    }
    r.track.Undo();
    WaitForEdits(r.track, 2);
    events = r.track.CopyEvents();
    EXPECT_EQ(events[0].string, 1);
    EXPECT_EQ(events[1].string, 2);
    EXPECT_EQ(events[0].stringLock, -1);
    EXPECT_EQ(events[1].stringLock, -1);
    const juce::ScopedLock held(r.track.GetListLock());
    EXPECT_EQ(r.track.Pins().count(2000), 0u);
    EXPECT_EQ(r.track.ChordPins().count(2000), 0u);
}

TEST(LiveTrackEdits, GripSteppingNeedsTheChordsGripAmongItsGroupsGrips)
{
    LiveTrack track;
    Grip other;
    other.fret[0] = 7;
    track.GroupGrips(0) = {other};
    track.Insert(NoteEvent(0, 0, 1, 47));
    track.SetSelection(0, 1);
    EXPECT_FALSE(track.NextGrip());
    EXPECT_FALSE(track.PreviousGrip());
    EXPECT_TRUE(track.Pins().empty());
    track.SetSelection(-1, -1);
    EXPECT_FALSE(track.NextGrip());
}

TEST(LiveTrackEdits, PastingAChordNamesItAndUndoRemovesIt)
{
    RunningTrack r;
    r.Start();
    const ChordGrip bbm7 = GripForChord(r.track.GetGripMap(), 1, 6, 0); // root 1 is A#/Bb
    ASSERT_TRUE(bbm7.IsPlayed());
    r.track.PasteChord(bbm7, 3000);
    WaitForEdits(r.track, 1);
    auto events = r.track.CopyEvents();
    int played = 0;
    for (uint8_t f : bbm7.frets)
        played += f != kGripNotPlayed ? 1 : 0;
    ASSERT_EQ(static_cast<int>(events.size()), played);
    EXPECT_EQ(events[0].fixedString, events[0].string);
    EXPECT_EQ(events[0].stringLock, -1);
    EXPECT_EQ(events[0].level, 64);
    EXPECT_EQ(events[0].frames, 50);
    EXPECT_EQ(r.track.GetSelectionStart(), 0);
    EXPECT_EQ(r.track.GetSelectionEnd(), played);
    EXPECT_EQ(r.track.GetSelectedRoot(), 10);
    EXPECT_EQ(r.track.GetSelectedKind(), 6);
    EXPECT_EQ(r.track.GetSelectedGrip(), 0);
    r.track.Undo();
    WaitForEdits(r.track, 2);
    EXPECT_TRUE(r.track.CopyEvents().empty());
}

TEST(LiveTrackEdits, ChordNamesGiveRootAndKind)
{
    const struct
    {
        const char* name;
        int root;
        int kind;
    } cases[] = {{"Bbm7", 10, 6},  {"F#", 6, 0},     {"C", 0, 0},      {"Cmaj7", 0, 7},   {"Dm", 2, 1},
                 {"Eadd2", 4, 15}, {"Gsus4", 7, 14}, {"Asus2", 9, 13}, {"Dbmaj9", 1, 12}, {"Bm9", 11, 11},
                 {"E9", 4, 10},    {"Caug7", 0, 9},  {"Bdim7", 11, 8}, {"A7", 9, 5},      {"E5", 4, 4},
                 {"Caug", 0, 3},   {"Bdim", 11, 2},  {"Cb", 11, 0}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(LiveTrack::RootOfChordName(c.name), c.root) << c.name;
        EXPECT_EQ(LiveTrack::KindOfChordName(c.name), c.kind) << c.name;
    }
}

TEST(LiveTrackEdits, ASelectionFarFromEveryGripHasNoGrip)
{
    LiveTrack track;
    // Each note two semitones under the open string it is marked on (a lower
    // tuning): no grip of the map lies within 100 of that.
    const int notes[6] = {38, 43, 48, 53, 57, 62};
    for (int s = 0; s < 6; ++s)
        track.Insert(NoteEvent(0, 0, s, notes[s]));
    track.SetSelection(0, 6);
    track.AnalyseSelection();
    {
        const uint8_t far[6] = {254, 254, 254, 254, 254, 254}; // two frets below each open string
        const ChordGrip own(nullptr, far);
        int nearest = 1000;
        for (const auto& entry : track.GetGripMap())
            for (const auto& g : entry.second)
                nearest = std::min(nearest, own.Distance(g));
        ASSERT_GE(nearest, 100);
    }
    EXPECT_EQ(track.GetSelectedGrip(), -1);
    EXPECT_EQ(track.GetSelectedRoot(), -1);
    EXPECT_EQ(track.GetSelectedKind(), -1);

    track.Insert(NoteEvent(100, 100, 2, 57));
    track.SetSelection(6, 7); // one string: the root is its note
    track.AnalyseSelection();
    EXPECT_EQ(track.GetSelectedRoot(), 9);
    EXPECT_EQ(track.GetSelectedKind(), -1);
    track.SetSelection(3, 3);
    track.AnalyseSelection();
    EXPECT_EQ(track.GetSelectedGrip(), -1);
    EXPECT_EQ(track.GetSelectedRoot(), -1);
}

TEST(LiveTrackEdits, UndoWithNothingDoneDoesNothing)
{
    RunningTrack r;
    r.track.Insert(NoteEvent(0, 0, 0, 40));
    const auto before = r.track.CopyEvents();
    r.Start();
    r.track.Undo();
    WaitForEdits(r.track, 1);
    EXPECT_TRUE(SameEvents(r.track.CopyEvents(), before));
}

TEST(LiveTrackEdits, ANewCommandAfterAnUndoDeletesTheUndoneOne)
{
    std::atomic<int> deleted{0};
    {
        RunningTrack r;
        r.Start();
        r.track.Enqueue(new CountedCommand(deleted));
        r.track.Undo();
        WaitForEdits(r.track, 2);
        EXPECT_EQ(deleted.load(), 0); // undone, still held
        r.track.Enqueue(new CountedCommand(deleted));
        WaitForEdits(r.track, 3);
        EXPECT_EQ(deleted.load(), 1);
    }
    EXPECT_EQ(deleted.load(), 2); // the track deletes what it holds
}

TEST(LiveTrackEdits, TransposeFindsItsEventsByStartAndNoteAfterTheListShifts)
{
    RunningTrack r;
    r.track.Insert(NoteEvent(1000, 1000, 0, 45));
    r.track.Insert(NoteEvent(1000, 1000, 0, 50));
    r.track.SetSelection(0, 2);
    r.Start();
    const uint8_t frets[6] = {kGripNotPlayed, 0, 0, kGripNotPlayed, kGripNotPlayed, kGripNotPlayed}; // A2 D3
    r.track.Transpose(ChordGrip(nullptr, frets));
    WaitForEdits(r.track, 1);
    auto events = r.track.CopyEvents();
    EXPECT_EQ(events[0].string, 1);
    EXPECT_EQ(events[1].string, 2);
    EXPECT_EQ(events[1].stringLock, -1);

    TrackEvent earlier = NoteEvent(10, 10, 3, 60); // shifts both places by one
    PushTrackEvents(r.track.GetEventQueue(), earlier);
    r.track.Undo();
    WaitForEdits(r.track, 2);
    events = r.track.CopyEvents();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].note, 60);
    EXPECT_EQ(events[0].string, 3);
    EXPECT_EQ(events[1].string, 0);
    EXPECT_EQ(events[2].string, 0);
    EXPECT_EQ(events[2].stringLock, 0);
}

// Edits and grip stepping from this thread while the track thread runs them
// and the audio side plays back: under ThreadSanitizer no data race.
TEST(LiveTrackEdits, EditsRunAgainstPlaybackWithoutARace)
{
    RunningTrack r;
    for (int i = 0; i < 300; ++i)
        r.track.Insert(NoteEvent(i * 40, i * 40, i % 6, 40 + i % 30, i / 3));
    r.track.GroupGrips(0) = {Grip()};
    r.track.Play();
    r.Start();
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        OndrelFrame frame;
        frame.notes.count = 0;
        frame.durationInMs = 2.9f;
        while (!stop.load())
            r.track.ProcessFrame(frame);
    });
    // The command queue holds 127: edits wait while more than 64 may still be
    // queued (a loaded machine can keep the track thread from running), so
    // none is refused. Only erases may queue nothing (at most 34 of them):
    // the count of edits that may have queued less those run stays below 64
    // plus that, so the wait always ends.
    int mayQueue = 0;
    for (int i = 0; i < 200; ++i)
    {
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (mayQueue - r.track.GetEditCount() > 64 && std::chrono::steady_clock::now() < bound)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        mayQueue += i % 6 == 4 ? 0 : 1;
        r.track.SetSelection(i % 50, i % 50 + 3);
        switch (i % 6)
        {
            case 0: r.track.MoveSelectionLater(); break;
            case 1: r.track.PasteSelection(i * 40); break;
            case 2: r.track.EraseChordAtPosition(); break;
            case 3: r.track.Transpose(GripForChord(r.track.GetGripMap(), 3, 0, 0)); break;
            case 4: r.track.NextGrip(); break;
            default: r.track.Undo(); break;
        }
        if (i % 20 == 0)
            r.track.Seek(i * 10);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    stop = true;
    audio.join();
    // Grip stepping is no command and an erase at an empty place queues none;
    // the other four kinds each run: wait for them (at most 30 s, reached only
    // by a failing run).
    const auto drained = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (r.track.GetEditCount() < 200 / 6 * 4 && std::chrono::steady_clock::now() < drained)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const int seen = r.track.GetEditCount();
    EXPECT_GE(seen, 200 / 6 * 4);
    EXPECT_GT(r.track.GetPosition(), 0.0);
}
