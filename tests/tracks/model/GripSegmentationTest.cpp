/*
 * Checks how a track's entries are cut into segments that one hand shape can hold, and how runs of
 * equal segment numbers are condensed into summary entries. SearchGrips runs the search by itself,
 * so tests can look at states and step costs, while GlobalGripAnnotator is run to check what ends
 * up in gripIndex and gripSummaries. Fingering::TryAddEntry, which accepts or refuses an entry for
 * a shape, and BuildGripSummaries are also tested directly. Annotating writes into the track,
 * whereas SearchGrips takes it as const, so a track may be searched first and annotated
 * afterwards.
 */
#include "AnnotationTestSupport.h"
#include "tracks/model/AnnotateTrack.h"
#include "tracks/model/BestFirstSearch.h"
#include "tracks/model/GlobalGripAnnotator.h"
#include "tracks/model/GripSearchState.h"
#include "tracks/model/GripSummaries.h"
#include "tracks/model/PitchClasses.h"
#include "tracks/model/TrackSegmentSearch.h"

#include <gtest/gtest.h>

// Inside the helpers' namespace, so that their names stay out of the other
// test files a unity build compiles together with this one.
namespace AnnotationTest
{

namespace
{
struct GripPath
{
    std::vector<GripSearchState> states; // start to goal
    // Sum of the costs of the steps between neighbouring states; the start itself adds nothing, so
    // a path of one state costs 0.
    float cost = 0.0f;
};

// The grip search run to its end on the track; an empty path when it fails.
GripPath SearchGrips(const Track& track)
{
    const int n = track.entries.size();
    BestFirstSearch<GripSearchState> search(track);
    // The result is not needed here: a failed search has no solution start, so the loop below adds
    // nothing and the path stays empty.
    SearchTrackSegments(search, n);
    GripPath path;
    for (const auto* node = search.GetSolutionStart(); node != nullptr; node = node->child)
    {
        // A cost belongs to a step from one state to the next, so it is asked of the previous
        // state, which the first node lacks.
        if (!path.states.empty())
            path.cost += path.states.back().Cost(node->state, track);
        // The state is copied out because the nodes go back to the search's pool in FreeSolution.
        path.states.push_back(node->state);
    }
    if (search.GetSolutionStart() != nullptr)
        search.FreeSolution();
    return path;
}

// One list of places per summary, in the order of gripSummaries, so that a test compares both the
// number of summaries and their notes at once.
std::vector<std::vector<Place>> SummaryPlaces(const Track& track)
{
    std::vector<std::vector<Place>> places;
    for (const TrackEntry* s : track.gripSummaries)
        places.push_back(PlacesOf(*s));
    return places;
}
} // namespace

TEST(GripSegmentation, OneHandShapeGivesThreeSegments)
{
    for (int n = 4; n <= 30; ++n)
    {
        Track::Ptr track = CTrack(n);
        ASSERT_TRUE(GlobalGripAnnotator().Annotate(*track, false)) << n;
        // Entries 0 and 1 are segment 0, the last entry is a segment of its own, and all between
        // share number 1: n = 4 gives 0 0 1 2, n = 6 gives 0 0 1 1 1 2.
        std::vector<int> expected(size_t(n), 1);
        expected[0] = expected[1] = 0;
        expected[size_t(n) - 1] = 2;
        EXPECT_EQ(GripIndexes(*track), expected) << n;

        // Searches a newly made track, as the one above already carries segment numbers. Three
        // states make two steps, which together cost 2.
        const GripPath path = SearchGrips(*CTrack(n));
        ASSERT_EQ(path.states.size(), 3u) << n;
        EXPECT_FLOAT_EQ(path.cost, 2.0f) << n;
    }
}

TEST(GripSegmentation, AnEntryNoShapeHoldsBecomesAFallbackWithTheNextEntry)
{
    // Entry 3 frets strings 0 and 1 five frets apart.
    const Chord c = CShapes()[0];
    const Chord wide = {{0, 1}, {1, 6}};
    Track::Ptr track = TrackOf({c, c, c, wide, c, c, c});
    const GripPath path = SearchGrips(*track);
    ASSERT_GE(path.states.size(), 3u);
    // State 0 is the start pair and state 1 holds entry 2 alone, since entry 3 cannot join it; the
    // fallback is therefore state 2.
    const GripSearchState& fallback = path.states[2];
    EXPECT_EQ(fallback.first, 3);
    EXPECT_EQ(fallback.last, 4);
    EXPECT_TRUE(fallback.fresh);
    // A fallback carries an empty fingering although its entries have notes, because no shape
    // could hold entry 3.
    EXPECT_EQ(fallback.fingering, Fingering());
    EXPECT_FLOAT_EQ(path.states[1].Cost(fallback, *track), 1.0f);

    ASSERT_TRUE(GlobalGripAnnotator().Annotate(*track, false));
    EXPECT_EQ(GripIndexes(*track), (std::vector<int>{0, 0, 1, 2, 2, 3, 4}));
}

TEST(GripSegmentation, SurplusRaisesTheCostAndStopsAShape)
{
    // A lone note while fresh keeps the cost at 1; a chord after it on the
    // same string at another fret is refused, so the next segment starts.
    Track::Ptr track = TrackOf({{{3, 2}}, {{3, 2}}, {{3, 2}}, {{3, 3}, {4, 0}}, {{3, 2}}, {{2, 2}}});
    const GripPath path = SearchGrips(*track);
    ASSERT_FALSE(path.states.empty());
    // Entry 3 is a chord with string 3 at fret 3, which entry 2 already uses at fret 2, so the
    // segment ends where it began.
    EXPECT_EQ(path.states[1].first, 2);
    EXPECT_EQ(path.states[1].last, 2);
    EXPECT_TRUE(path.states[1].fresh);

    // Two lone notes on one string, then a chord elsewhere: surplus 1 and no
    // longer fresh, cost 1.5.
    GripSearchState state(2, 4);
    bool fresh = true;
    for (const Chord& chord : std::vector<Chord>{{{3, 2}}, {{3, 3}}, {{4, 3}, {5, 2}}})
        ASSERT_TRUE(state.fingering.TryAddEntry(NoteEntry(chord, 0), fresh));
    EXPECT_FALSE(fresh);
    // TryAddEntry reports through its second argument, here a local, so the flag has to be carried
    // over to the state before Cost reads it.
    state.fresh = fresh;
    EXPECT_EQ(state.fingering.Surplus(), 1);
    EXPECT_FLOAT_EQ(GripSearchState().Cost(state, *track), 1.5f);
    // With the same surplus of 1 but the flag set again, the cost falls back from 1.5 to 1:
    // surplus is charged only once the shape is no longer fresh.
    state.fresh = true;
    EXPECT_FLOAT_EQ(GripSearchState().Cost(state, *track), 1.0f);
}

// Each row builds a shape from the entries in before, then offers one more. Lone notes may pile up
// on one string while fresh, each further fret there adding to the surplus: frets 5, 6 and 7 on
// string 3 give 2.
TEST(GripSegmentation, TryAddEntryTable)
{
    struct Case
    {
        const char* what;
        std::vector<Chord> before; // added first, each accepted
        Chord entry;
        bool accepted;
        // For a refused entry this is also the value before the call, as a refusal must not change
        // the flag.
        bool freshAfter;
    };
    const Case cases[] = {
        {"an entry without notes", {}, {}, true, true},
        {"a lone note keeps the shape fresh", {}, {{3, 5}}, true, true},
        {"a chord clears fresh", {}, {{3, 5}, {4, 7}}, true, false},
        {"a lone note after a chord", {{{3, 5}, {4, 7}}}, {{2, 6}}, true, false},
        {"a lone note may sit on a used string while fresh", {{{3, 5}}}, {{3, 6}}, true, true},
        {"a chord on a used string at another fret", {{{3, 5}}}, {{3, 6}, {4, 7}}, false, true},
        {"a fretted note over an open string", {{{3, 0}, {4, 1}}}, {{3, 2}}, false, false},
        {"frets five apart", {}, {{0, 1}, {1, 6}}, false, true},
        {"a surplus of two takes no chord", {{{3, 5}}, {{3, 6}}, {{3, 7}}}, {{1, 5}, {2, 5}}, false, true},
        {"a surplus of two takes a lone note while fresh", {{{3, 5}}, {{3, 6}}, {{3, 7}}}, {{1, 5}}, true, true},
    };
    for (const Case& c : cases)
    {
        Fingering f;
        bool fresh = true;
        for (const Chord& chord : c.before)
            ASSERT_TRUE(f.TryAddEntry(NoteEntry(chord, 0), fresh)) << c.what;
        const Fingering before = f;
        const bool freshBefore = fresh;
        EXPECT_EQ(f.TryAddEntry(NoteEntry(c.entry, 0), fresh), c.accepted) << c.what;
        EXPECT_EQ(fresh, c.freshAfter) << c.what;
        if (!c.accepted)
        {
            // A refusal leaves no trace, not even from notes of the entry that would have fitted
            // by themselves.
            EXPECT_EQ(f, before) << c.what;
            EXPECT_EQ(fresh, freshBefore) << c.what;
        }
    }
}

TEST(GripSegmentation, EntriesWithoutNotesJoinTheSegmentBeforeThem)
{
    const Chord c = CShapes()[0];
    Track::Ptr track = TrackOf({c, c, c, {}, {}, c, {}, c});
    ASSERT_TRUE(GlobalGripAnnotator().Annotate(*track, false));
    // Entries 3, 4 and 6 have no notes and take number 1 from the segment around them; they do not
    // split it, so entry 5 still belongs to it.
    EXPECT_EQ(GripIndexes(*track), (std::vector<int>{0, 0, 1, 1, 1, 1, 1, 2}));
}

TEST(GripSegmentation, KeepExistingOnlyRebuildsTheSummaries)
{
    for (int value = 1; value <= 254; ++value)
    {
        Track::Ptr track = CTrack(6);
        // A single entry with a number from 1 to 254 is enough for the whole track to count as
        // segmented, even with 0 on the others.
        track->entries[4]->gripIndex = uint8_t(value);
        track->gripSummaries.add(new TrackEntry());
        ASSERT_TRUE(GlobalGripAnnotator().Annotate(*track, true)) << value;
        EXPECT_EQ(GripIndexes(*track), (std::vector<int>{0, 0, 0, 0, value, 0})) << value;
        // The runs are entries 0-3, 4 and 5. The two outer ones share number 0 but are not
        // adjacent, so each gets its own summary, and the placeholder added above is gone.
        ASSERT_EQ(track->gripSummaries.size(), 3) << value;
        EXPECT_EQ(track->gripSummaries[1]->gripIndex, value) << value;
    }
    // Only 0 and 255 count as no segmentation: the search runs.
    for (int value : {0, 255})
    {
        Track::Ptr track = CTrack(6);
        for (TrackEntry* e : track->entries)
            e->gripIndex = uint8_t(value);
        ASSERT_TRUE(GlobalGripAnnotator().Annotate(*track, true)) << value;
        EXPECT_EQ(GripIndexes(*track), (std::vector<int>{0, 0, 1, 1, 1, 2})) << value;
    }
}

TEST(GripSegmentation, SummariesHoldEachPlaceOfARunOnce)
{
    Track::Ptr track = CTrack(9);
    ASSERT_TRUE(GlobalGripAnnotator().Annotate(*track, false));
    const Chord full = CShapes()[0];
    // Runs: entries 0-1, 2-7 (starting with the lone C, then the full chord),
    // and 8.
    EXPECT_EQ(SummaryPlaces(*track),
              (std::vector<std::vector<Place>>{full, {{1, 3}, {2, 2}, {3, 0}, {4, 1}, {5, 0}}, {{1, 3}}}));
    ASSERT_EQ(track->gripSummaries.size(), 3);
    const TrackEntry& second = *track->gripSummaries[1];
    // The second run begins at entry 2, which supplies the summary's time.
    const TrackEntry& head = *track->entries[2];
    EXPECT_EQ(second.kind, uint32_t(TrackEntry::kGripSummary));
    EXPECT_EQ(second.time, head.time);
    EXPECT_EQ(second.gripIndex, 1);

    // Every field but the notes comes from the run's first entry.
    Track::Ptr same = TrackOf({full, full, full, full}, {7, 7, 7, 7});
    // The fields get values that differ from one another where they could be mixed up, so a field
    // copied from the wrong place shows.
    TrackEntry& first = *same->entries[0];
    first.fraction = 0.25f;
    first.strumCode = 16;
    first.root = 9;
    first.chordType = 10;
    first.spareA = 3;
    first.spareB = 4;
    first.spareC = 5;
    first.tuning.offset = 2;
    BuildGripSummaries(*same);
    ASSERT_EQ(same->gripSummaries.size(), 1);
    const TrackEntry& s = *same->gripSummaries[0];
    EXPECT_EQ(PlacesOf(s), full);
    EXPECT_EQ(s.time, first.time);
    EXPECT_EQ(s.fraction, 0.25f);
    EXPECT_EQ(s.strumCode, 16);
    EXPECT_EQ(s.root, 9);
    EXPECT_EQ(s.chordType, 10);
    EXPECT_EQ(s.gripIndex, 7);
    EXPECT_EQ(s.spareA, 3);
    EXPECT_EQ(s.spareB, 4);
    EXPECT_EQ(s.spareC, 5u);
    EXPECT_EQ(s.tuning.offset, 2);
}

TEST(GripSegmentation, RunsWithoutNotesGiveNoSummary)
{
    // The middle run, entries 1 and 2 with number 1, has no notes at all, so three runs give two
    // summaries.
    Track::Ptr track = TrackOf({{{1, 3}}, {}, {}, {{2, 2}}}, {0, 1, 1, 2});
    BuildGripSummaries(*track);
    EXPECT_EQ(SummaryPlaces(*track), (std::vector<std::vector<Place>>{{{1, 3}}, {{2, 2}}}));
}

TEST(GripSegmentation, SevenStringsAreRefusedWhileRootsStillRun)
{
    Track::Ptr track = CTrack(6);
    track->tuning.stringCount = 7;
    for (TrackEntry* e : track->entries)
    {
        // Stale values that differ from the expected results: the numbers must survive the
        // refusal, while root and chord type must be overwritten.
        e->gripIndex = 3;
        e->root = 11;
        e->chordType = 13;
    }
    track->gripSummaries.add(new TrackEntry());
    EXPECT_FALSE(GlobalGripAnnotator().Annotate(*track, false));
    EXPECT_EQ(GripIndexes(*track), std::vector<int>(6, 3));
    // The refusal comes before the summaries are touched, so the empty one added above is still
    // there.
    EXPECT_EQ(track->gripSummaries.size(), 1);
    EXPECT_TRUE(track->gripSummaries[0]->notes.isEmpty());

    // Grips are refused for this track here too, yet the call as a whole reports success and the
    // roots are written.
    EXPECT_TRUE(AnnotateTrack(*track, false, false, false));
    EXPECT_EQ(GripIndexes(*track), std::vector<int>(6, 3));
    for (const TrackEntry* e : track->entries)
    {
        EXPECT_EQ(e->root, 0); // C major over the whole run
        EXPECT_EQ(e->chordType, kChordMajor);
    }
}

TEST(GripSegmentation, SegmentNumbersWrapAfter255)
{
    // Every entry frets strings 0 and 1 five frets apart, so no shape holds
    // one and the entries pair up into fallback segments: 600 entries give
    // more than 256 segments.
    const Chord wide = {{0, 1}, {1, 6}};
    std::vector<Chord> chords(600, wide);
    Track::Ptr track = TrackOf(chords);
    ASSERT_TRUE(GlobalGripAnnotator().Annotate(*track, false));
    // Start pair 0-1, then pairs 2-3, 4-5, ... numbered 1, 2, ...; pair k
    // (entries 2k, 2k + 1) is numbered k modulo 256.
    for (int p = 2; p < 598; ++p)
        ASSERT_EQ(track->entries[p]->gripIndex, (p / 2) % 256) << p;
}
} // namespace AnnotationTest
