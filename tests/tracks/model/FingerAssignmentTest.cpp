#include "AnnotationTestSupport.h"
#include "tracks/model/BestFirstSearch.h"
#include "tracks/model/FingerAnnotator.h"
#include "tracks/model/FingerSearchState.h"

#include "tracks/model/TrackSegmentSearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

// Inside the helpers' namespace, so that their names stay out of the other
// test files a unity build compiles together with this one.
namespace AnnotationTest
{

namespace
{
struct PlacedFinger
{
    int string;
    int cell;
    int finger;
};

Fingering Shape(int hand, const std::vector<PlacedFinger>& fingers, int barreCell = 0, int barreFinger = 0)
{
    Fingering f;
    f.handPosition = int8_t(hand);
    for (const PlacedFinger& p : fingers)
        f.cells[p.string][p.cell] = uint8_t(p.finger);
    f.barreCell = uint8_t(barreCell);
    f.barreFinger = uint8_t(barreFinger);
    return f;
}
} // namespace

TEST(FingerAssignment, TransitionCostTable)
{
    const Fingering empty;
    const Fingering one = Shape(5, {{3, 1, 1}});
    const Fingering oneUp = Shape(6, {{3, 1, 1}});
    const Fingering twoFretsUp = Shape(7, {{3, 1, 1}});
    const Fingering otherString = Shape(5, {{2, 1, 1}});
    const Fingering second = Shape(5, {{3, 2, 2}}); // finger 2 at fret 6: hand base 5
    const Fingering withOpen = Shape(5, {{3, 1, 1}, {4, 0, 0}});
    const Fingering barre = Shape(5, {{1, 1, 1}, {4, 1, 1}}, 1, 1);
    const Fingering barreUp = Shape(6, {{1, 1, 1}, {4, 1, 1}}, 1, 1);
    const Fingering barreOnString1 = Shape(5, {{4, 1, 1}});
    const Fingering barreSameLine = Shape(5, {{1, 2, 2}, {4, 2, 2}}, 2, 2);  // finger 2 at fret 6
    const Fingering barreOtherLine = Shape(4, {{1, 2, 2}, {4, 2, 2}}, 2, 2); // finger 2 at fret 5
    struct Case
    {
        const char* what;
        Fingering a, b;
        float cost;
    };
    const Case cases[] = {
        {"two equal one-finger fingerings", one, one, 6.1f},
        {"that finger one fret up on its string", one, oneUp, 9.1f},
        {"that finger two frets up", one, twoFretsUp, 9.1f},
        {"that finger on another string", one, otherString, 8.1f},
        {"another finger, same hand base", one, second, 8.1f},
        {"open strings cost nothing", one, withOpen, 6.1f},
        {"two empty fingerings", empty, empty, 8.1f},
        {"from an empty fingering", empty, one, 9.1f},
        {"a barre appears on its finger's fret", barreOnString1, barre, 7.1f},
        {"a barre goes, its finger stays on the fret", barre, barreOnString1, 7.1f},
        {"a barre appears over nothing", empty, barre, 11.1f},
        {"the same barre", barre, barre, 6.1f},
        {"the barre moves a fret", barre, barreUp, 10.1f},
        {"another finger's barre on the same hand line", barre, barreSameLine, 8.1f},
        {"another finger's barre off the hand line", barre, barreOtherLine, 11.1f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(FingeringTransitionCost(c.a, c.b), c.cost) << c.what;
}

TEST(FingerAssignment, TheHandMovesLeastAndNotesOffTheShapeGetNoFinger)
{
    // Segment 1 needs all four fingers on frets 5 to 8; segment 2's fret 6
    // is cheapest under finger 2, where it already was; its open string and
    // the note of entry 4 (out of the hand's reach) get 0.
    Track::Ptr track =
        TrackOf({{{5, 0}}, {{2, 7}}, {{0, 5}, {1, 6}, {2, 7}, {3, 8}}, {{1, 6}, {4, 0}}, {{5, 12}}, {{1, 6}}},
                {0, 0, 1, 2, 2, 3});
    for (TrackEntry* e : track->entries)
        for (TrackNote* n : e->notes)
            n->finger = 3;
    track->gripSummaries.add(new TrackEntry());
    ASSERT_TRUE(FingerAnnotator().Annotate(*track, false));
    // Entries 0 and 1 share segment 0, fingered by the start's empty shape;
    // the final segment's fret 6 stays under finger 2 as well, replacing the
    // stale 3.
    EXPECT_EQ(Fingers(*track), (std::vector<std::vector<int>>{{0}, {0}, {1, 2, 3, 4}, {2, 0}, {0}, {2}}));
    // The summaries were rebuilt: one per segment.
    EXPECT_EQ(track->gripSummaries.size(), 4);
}

TEST(FingerAssignment, LeavingTheTrackCostsNothing)
{
    // The last segment, two entries as a kept segmentation may give, is
    // cheapest under a barre of finger 1 on fret 1 with finger 2 on fret 2.
    // Its fingering is chosen on the transitions into it alone: a cost for
    // stepping from it into the empty fingering after the track would favour
    // a fingering without a hand base (fingers 2 and 3 on fret 1) instead.
    Track::Ptr track = TrackOf({{{5, 0}}, {{5, 0}}, {{2, 3}}, {{0, 3}, {1, 2}, {5, 3}}, {{1, 2}}, {{1, 1}, {4, 1}}},
                               {0, 0, 1, 1, 2, 2});
    for (TrackEntry* e : track->entries)
        for (TrackNote* n : e->notes)
            n->finger = 3;
    ASSERT_TRUE(FingerAnnotator().Annotate(*track, false));
    const std::vector<std::vector<int>> fingers = Fingers(*track);
    EXPECT_EQ(fingers[4], std::vector<int>{2});
    EXPECT_EQ(fingers[5], (std::vector<int>{1, 1}));
}

TEST(FingerAssignment, EntriesZeroAndOneInSeparateSegments)
{
    // Entry 1 alone is the start's segment; entry 0 is never written.
    Track::Ptr track = TrackOf({{{2, 7}}, {{2, 7}}, {{3, 5}}, {{3, 5}}}, {0, 1, 2, 3});
    for (TrackEntry* e : track->entries)
        e->notes[0]->finger = 4;
    ASSERT_TRUE(FingerAnnotator().Annotate(*track, false));
    const std::vector<std::vector<int>> fingers = Fingers(*track);
    EXPECT_EQ(fingers[0], std::vector<int>{4});
    EXPECT_EQ(fingers[1], std::vector<int>{0});
    ASSERT_EQ(fingers[2].size(), 1u);
    EXPECT_GE(fingers[2][0], 1);
    EXPECT_LE(fingers[2][0], 4);
}

TEST(FingerAssignment, KeepExistingWithOneFingeredNoteChangesNothing)
{
    Track::Ptr track = TrackOf({{{2, 7}}, {{2, 7}}, {{3, 5}, {4, 6}}, {{3, 5}}}, {0, 0, 1, 2});
    track->entries[2]->notes[1]->finger = 2;
    track->entries[0]->notes[0]->finger = 9; // not a finger: does not count
    track->gripSummaries.add(new TrackEntry());
    const auto before = Fingers(*track);
    EXPECT_TRUE(FingerAnnotator().Annotate(*track, true));
    EXPECT_EQ(Fingers(*track), before);
    ASSERT_EQ(track->gripSummaries.size(), 1);
    EXPECT_TRUE(track->gripSummaries[0]->notes.isEmpty());

    // Without a note holding finger 1-4 the search runs.
    track->entries[2]->notes[1]->finger = 0;
    EXPECT_TRUE(FingerAnnotator().Annotate(*track, true));
    EXPECT_EQ(Fingers(*track)[0], std::vector<int>{0});
    EXPECT_EQ(track->gripSummaries.size(), 3);
}

TEST(FingerAssignment, SevenStringsAreRefused)
{
    Track::Ptr track = TrackOf({{{2, 7}}, {{2, 7}}, {{3, 5}}, {{3, 5}}});
    track->tuning.stringCount = 7;
    track->entries[0]->notes[0]->finger = 4;
    EXPECT_FALSE(FingerAnnotator().Annotate(*track, false));
    EXPECT_EQ(Fingers(*track), (std::vector<std::vector<int>>{{4}, {0}, {0}, {0}}));
}

TEST(FingerAssignment, OptionsFollowTheEnumerationOrder)
{
    // A segment of one note: options 0 to 3 are fingers 1 to 4; the first
    // expansion of the start holds them in that order.
    Track::Ptr track = TrackOf({{}, {}, {{3, 5}}, {{3, 5}}}, {0, 0, 1, 2});
    BestFirstSearch<FingerSearchState> search(*track);
    search.SetStartAndGoal(FingerSearchState(0, 1), FingerSearchState::GoalState(4));
    ASSERT_EQ(search.Step(), BestFirstSearch<FingerSearchState>::Searching);
    EXPECT_EQ(search.GetOpenCount(), 4u);
    while (search.Step() == BestFirstSearch<FingerSearchState>::Searching)
    {
    }
    const auto* start = search.GetSolutionStart();
    ASSERT_NE(start, nullptr);
    ASSERT_NE(start->child, nullptr);
    const FingerSearchState& segment = start->child->state;
    EXPECT_EQ(segment.first, 2);
    EXPECT_EQ(segment.last, 2);
    EXPECT_EQ(segment.fingering.cells[3][1], segment.option + 1);
    search.FreeSolution();
}
TEST(FingerAssignment, TheSearchFindsTheCheapestSequenceOfFingerings)
{
    // Random songs of four segments of one or two entries after the start's
    // pair: the search's cost must be the least sum of transition costs over
    // every choice of one fingering per segment, the last one included, and
    // every note of the last segment gets its finger from the fingering the
    // path chose there.
    const std::vector<Chord> chords = {
        {{1, 3}, {2, 2}, {4, 1}}, {{2, 2}, {3, 2}, {4, 1}}, {{0, 3}, {1, 2}, {5, 3}}, {{3, 5}},
        {{2, 7}, {3, 5}},         {{1, 5}, {4, 5}},         {{0, 5}, {1, 7}},         {{3, 2}, {4, 0}}};
    std::mt19937 random(121);
    for (int round = 0; round < 40; ++round)
    {
        std::vector<Chord> song = {{{5, 0}}, {{5, 0}}};
        std::vector<int> grips = {0, 0};
        for (int segment = 1; segment <= 4; ++segment)
            for (int repeat = int(random() % 2); repeat >= 0; --repeat)
            {
                song.push_back(chords[random() % chords.size()]);
                grips.push_back(segment);
            }
        Track::Ptr track = TrackOf(song, grips);
        const int n = track->entries.size();
        const int lastSegmentStart = grips[size_t(n - 2)] == 4 ? n - 2 : n - 1;

        // Every segment's fingerings, as the search makes them.
        std::vector<std::vector<Fingering>> options;
        for (int p = 2; p < n;)
        {
            Fingering shape;
            int next = p;
            for (; next < n && track->entries[next]->gripIndex == track->entries[p]->gripIndex; ++next)
                shape.PlaceEntry(*track->entries[next]);
            options.emplace_back();
            shape.Enumerate(options.back(), false);
            p = next;
        }
        float best = 1e9f;
        std::function<void(size_t, const Fingering&, float)> walk = [&](size_t s, const Fingering& from, float sum) {
            if (s == options.size())
            {
                best = std::min(best, sum);
                return;
            }
            for (const Fingering& f : options[s])
                walk(s + 1, f, sum + FingeringTransitionCost(from, f));
        };
        walk(0, Fingering(), 0.0f);

        BestFirstSearch<FingerSearchState> search(*track);
        ASSERT_TRUE(SearchTrackSegments(search, n)) << round;
        // The path's last segment inside the track.
        const SearchNode<FingerSearchState>* lastSegment = search.GetSolutionStart();
        while (lastSegment->child != nullptr && lastSegment->child->state.last < n)
            lastSegment = lastSegment->child;
        ASSERT_EQ(lastSegment->state.first, lastSegmentStart) << round;
        ASSERT_EQ(lastSegment->state.last, n - 1) << round;
        EXPECT_NEAR(lastSegment->g, best, 1e-4f) << round;
        const Fingering chosen = lastSegment->state.fingering;
        search.FreeSolution();

        for (int p = lastSegmentStart; p < n; ++p)
            for (TrackNote* note : track->entries[p]->notes)
                note->finger = 3;
        ASSERT_TRUE(FingerAnnotator().Annotate(*track, false)) << round;
        for (int p = lastSegmentStart; p < n; ++p)
            for (const TrackNote* note : track->entries[p]->notes)
            {
                const int cell = note->fret - chosen.handPosition + 1;
                const int expected = note->fret == 0 || chosen.handPosition == 0 || cell < 1 ||
                                             cell >= Fingering::kCells || chosen.cells[note->string][cell] > 4
                                         ? 0
                                         : chosen.cells[note->string][cell];
                EXPECT_EQ(note->finger, expected) << round << " entry " << p << " string " << int(note->string);
            }
    }
}
} // namespace AnnotationTest
