// The live track's list: insert order, the searches by start and by chord
// time, removed events, Seek, and the searches against a linear scan.

#include "tracks/LiveTrack.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace live_track_queries
{
// The three values the searches depend on; Fill supplies the rest.
struct Spec
{
    int start;
    int chordTime;
    bool removed;
};

// Notes count up from 40 in the order of the specs, so a note tells which spec an event came from.
// Specs given in rising start order keep their index in the list, because equal starts are
// inserted behind each other.
void Fill(LiveTrack& track, const std::vector<Spec>& specs)
{
    int note = 40;
    for (const Spec& s : specs)
    {
        TrackEvent e;
        e.start = s.start;
        e.chordTime = s.chordTime;
        e.removed = s.removed ? 1 : 0;
        e.note = note++;
        e.level = 10;
        e.frames = 5;
        track.Insert(e);
    }
}

// Reference answer for the first event at or after t. It relies on no sorting, and returns the
// list's size when nothing qualifies, the same "none" value the track's search gives.
int LinearFirst(const std::vector<TrackEvent>& ev, double t, bool inc, bool chord)
{
    for (size_t i = 0; i < ev.size(); ++i)
        if ((chord ? ev[i].chordTime : ev[i].start) >= t && (inc || ev[i].removed == 0))
            return static_cast<int>(i);
    return static_cast<int>(ev.size());
}

// Keeps overwriting the result instead of stopping, so within a run of equal keys the last one
// wins. Nothing found leaves -1.
int LinearLast(const std::vector<TrackEvent>& ev, double t, bool inc, bool chord)
{
    int found = -1;
    for (size_t i = 0; i < ev.size(); ++i)
        if ((chord ? ev[i].chordTime : ev[i].start) <= t && (inc || ev[i].removed == 0))
            found = static_cast<int>(i);
    return found;
}
} // namespace live_track_queries

using namespace live_track_queries;

TEST(LiveTrackQueries, TableOfCases)
{
    // starts 100 200 200 200 300 (removed) 400; chord times 100 200 200 200 300 390
    const std::vector<Spec> list = {{100, 100, false}, {200, 200, false}, {200, 200, false},
                                    {200, 200, false}, {300, 300, true},  {400, 390, false}};
    // The last two both call FindNearest; NearestAfter passes true as its second argument, which
    // rules out events before t.
    enum Query
    {
        First,
        Last,
        Nearest,
        NearestAfter
    };
    // The expected value is an index into the list. A failed First gives the event count, while
    // the other queries give -1.
    struct Case
    {
        bool empty;
        Query query;
        double t;
        bool includeRemoved;
        bool chordKey;
        int expected;
    };
    // Nearest weighs the closest usable event on each side. At 310 with the removed 300 skipped,
    // 400 is 90 away and 200 is 110 away, so index 5 wins; at 290 the distances swap and the
    // answer is 3, the last of the run at 200.
    const Case cases[] = {
        {true, First, 50, false, false, 0},
        {true, Last, 50, false, false, -1},
        {true, Nearest, 50, false, false, -1},
        {true, NearestAfter, 50, false, false, -1},
        {false, First, 50, false, false, 0},
        {false, First, 150, false, false, 1}, // first of a run
        {false, First, 200, false, false, 1},
        {false, First, 250, false, false, 5}, // removed skipped
        {false, First, 250, true, false, 4},
        {false, First, 401, false, false, 6}, // none: the count
        {false, Last, 99, false, false, -1},
        {false, Last, 200, false, false, 3},
        {false, Last, 350, false, false, 3},
        {false, Last, 350, true, false, 4},
        {false, Last, 395, false, true, 5},
        {false, Last, 395, false, false, 3}, // chord-time key
        {false, First, 395, false, true, 6},
        {false, First, 390, false, true, 5},
        {false, Nearest, 150, false, false, 1}, // tie 100 / 200 goes to n
        {false, Nearest, 140, false, false, 0},
        {false, Nearest, 310, false, false, 5},
        {false, Nearest, 290, false, false, 3},
        {false, Nearest, 310, true, false, 4},
        {false, Nearest, 500, false, false, 5},
        {false, Nearest, 345, false, true, 5}, // 300 removed: 200 at 145 vs 390 at 45
        {false, NearestAfter, 401, false, false, -1},
        {false, NearestAfter, 201, false, false, 5},
    };
    for (const Case& c : cases)
    {
        // A new track for each case, so no query can depend on what an earlier one left behind.
        LiveTrack track;
        if (!c.empty)
            Fill(track, list);
        int got = 0;
        switch (c.query)
        {
            case First: got = track.FindFirstAtOrAfter(c.t, c.includeRemoved, c.chordKey); break;
            case Last: got = track.FindLastAtOrBefore(c.t, c.includeRemoved, c.chordKey); break;
            case Nearest: got = track.FindNearest(c.t, false, c.includeRemoved, c.chordKey); break;
            case NearestAfter: got = track.FindNearest(c.t, true, c.includeRemoved, c.chordKey); break;
        }
        EXPECT_EQ(got, c.expected) << "query " << c.query << " t " << c.t << " removed " << c.includeRemoved
                                   << " chord " << c.chordKey << " empty " << c.empty;
    }
}

TEST(LiveTrackQueries, RunsRangesAndEventsAtOrAfter)
{
    LiveTrack track;
    Fill(track, {{100, 100, false}, {110, 100, true}, {120, 100, false}, {200, 200, false}});
    // Fill leaves group at its default of 0, so this alone separates the fourth event from the
    // others.
    track.Events()[3].group = 7;
    std::vector<TrackEvent*> run;
    EXPECT_EQ(track.CollectChordRun(0, run), 3);
    EXPECT_EQ(run.size(), 3u);
    run.clear();
    // Leaving out removed events shortens the collected run but not the result: the removed event
    // still belongs to the run being walked.
    EXPECT_EQ(track.CollectChordRun(0, run, false), 3);
    ASSERT_EQ(run.size(), 2u);
    EXPECT_EQ(run[1]->start, 120);
    run.clear();
    // Starting at index 1 collects two events but returns 3, so the result is the index just past
    // the run and not a count.
    EXPECT_EQ(track.CollectGroupRun(1, run), 3); // groups 0 0 0 7
    EXPECT_EQ(run.size(), 2u);

    std::vector<TrackEvent> range;
    // The range includes its lower bound and excludes its upper one: 110 and 120 are taken, 200 is
    // not.
    track.CollectRange(105, 200, range);
    ASSERT_EQ(range.size(), 2u); // the removed one included
    EXPECT_EQ(range[0].start, 110);
    range.clear();
    // With the chord-time key, the starts 100, 110 and 120 all count as 100 and fall in the range
    // from 100 up to 101.
    track.CollectRange(100, 101, range, true);
    EXPECT_EQ(range.size(), 3u);

    ASSERT_NE(track.FindEventAtOrAfter(105), nullptr);
    // The event at 110 is nearer but removed, so the search moves on to 120.
    EXPECT_EQ(track.FindEventAtOrAfter(105)->start, 120);
    EXPECT_EQ(track.FindEventAtOrAfter(201), nullptr);
    EXPECT_EQ(track.CurrentEvent(60), nullptr);
}

TEST(LiveTrackQueries, InsertAtAnExistingStartLandsAfterItAndErasingMatchesStartAndNote)
{
    LiveTrack track;
    Fill(track, {{100, 100, false}, {200, 200, false}, {200, 200, false}, {300, 300, false}});
    TrackEvent e;
    e.start = 200;
    e.note = 99;
    // Insert hands back the event it stored. It belongs at index 3, behind both events at 200 and
    // ahead of 300.
    EXPECT_EQ(track.Insert(e).note, 99);
    ASSERT_EQ(track.Events().size(), 5u);
    EXPECT_EQ(track.Events()[3].note, 99);
    EXPECT_EQ(track.Events()[4].start, 300);

    e.start = 50;
    track.Insert(e);
    EXPECT_EQ(track.Events()[0].start, 50);
    e.start = 500;
    track.Insert(e);
    EXPECT_EQ(track.Events().back().start, 500);

    TrackEvent match;
    match.start = 200;
    match.note = 99;
    EXPECT_TRUE(track.EraseMatching(match));
    // Events with note 99 remain at 50 and 500, and others remain at 200, but none matches both
    // values.
    EXPECT_FALSE(track.EraseMatching(match));
    match.note = 42; // the second event at 200
    EXPECT_TRUE(track.EraseMatching(match));
    // Four filled plus three inserted, less two erased.
    EXPECT_EQ(track.Events().size(), 5u);
    track.EraseAt(0);
    EXPECT_EQ(track.Events()[0].start, 100);
}

TEST(LiveTrackQueries, SeekSkipsRemovedEvents)
{
    LiveTrack track;
    track.Seek(0);
    EXPECT_EQ(track.GetLastPassed(), -1); // empty list
    Fill(track, {{100, 100, false}, {200, 200, false}, {300, 300, true}});
    track.Seek(50);
    EXPECT_EQ(track.GetLastPassed(), -1);
    EXPECT_DOUBLE_EQ(track.GetPosition(), 50.0);
    // The event at 200 is the latest one at or before 250, at index 1.
    track.Seek(250);
    EXPECT_EQ(track.GetLastPassed(), 1);
    track.Seek(5000);
    EXPECT_EQ(track.GetLastPassed(), 1); // the last one is removed
}

TEST(LiveTrackQueries, RandomListsAnswerAsALinearScan)
{
    // The fixed seed gives the same lists and queries on each run, so a failure can be repeated.
    std::mt19937 random(112);
    for (int round = 0; round < 60; ++round)
    {
        LiveTrack track;
        const int count = 12 + static_cast<int>(random() % 150);
        std::vector<Spec> specs;
        int start = -300;
        for (int i = 0; i < count; ++i)
        {
            start += static_cast<int>(random() % 4) * 10; // runs of equal starts
            // Chord times round toward zero to a multiple of 40: -290 gives -280, 70 gives 40, and
            // -30 to 30 all give 0. They never fall as start rises, so the list is sorted by both
            // keys, which a binary search needs. About a quarter of the events are removed.
            specs.push_back({start, start - start % 40, random() % 4 == 0});
        }
        Fill(track, specs);
        const auto& ev = track.Events();
        for (int q = 0; q < 200; ++q)
        {
            // start is at least -300, so adding 700 brings the unsigned sum back to a positive
            // number even after the cast wraps. Halving puts some queries between keys: a final
            // start of 900 gives times from -320 to 479.5.
            const double t = -320.0 + static_cast<double>(random() % (static_cast<unsigned>(start) + 700)) / 2.0;
            // Bit 0 includes removed events and bit 1 selects the chord-time key, which covers the
            // four combinations.
            for (int flags = 0; flags < 4; ++flags)
            {
                const bool inc = (flags & 1) != 0;
                const bool chord = (flags & 2) != 0;
                ASSERT_EQ(track.FindFirstAtOrAfter(t, inc, chord), LinearFirst(ev, t, inc, chord)) << t;
                ASSERT_EQ(track.FindLastAtOrBefore(t, inc, chord), LinearLast(ev, t, inc, chord)) << t;
                // Nearest from the two linear answers.
                const int n = LinearFirst(ev, t, inc, chord);
                // Walks back from n to the closest usable event before it; -1 means there is none.
                int p = -1;
                for (int i = n - 1; i >= 0 && p < 0; --i)
                    if (inc || ev[static_cast<size_t>(i)].removed == 0)
                        p = i;
                int expected = n;
                const auto key = [&](int i) {
                    return chord ? ev[static_cast<size_t>(i)].chordTime : ev[static_cast<size_t>(i)].start;
                };
                // With nothing at or after t the earlier event is the answer, or -1 if that is
                // missing too. Otherwise it wins only when strictly closer, so a tie stays with n.
                if (n == count)
                    expected = p;
                else if (p >= 0 && t - key(p) < key(n) - t)
                    expected = p;
                ASSERT_EQ(track.FindNearest(t, false, inc, chord), expected) << t;
            }
        }
    }
}
