// The live track's two segmentations: onset clusters into group (the grip
// search) and runs of groups one hand can finger into chord (the chord
// search), their costs, chord pins, numbering from 1, and failed searches.

#include "tracks/ChordAnnotator.h"
#include "tracks/GripAnnotator.h"
#include "tracks/LiveChordState.h"
#include "tracks/LiveGripState.h"
#include "tracks/LiveSegmentation.h"
#include "tracks/LiveTrack.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

namespace live_track_segmentation
{
// One event to insert: onset, chord time, group, note.
struct Note
{
    int start;
    int chordTime;
    int group;
    int note;
    bool removed = false;
};

std::unique_ptr<LiveTrack> TrackOf(const std::vector<Note>& notes, int presetField = 0)
{
    auto track = std::make_unique<LiveTrack>();
    for (const Note& n : notes)
    {
        TrackEvent e;
        e.start = n.start;
        e.chordTime = n.chordTime;
        e.group = n.group;
        e.note = n.note;
        e.removed = n.removed ? 1 : 0;
        e.level = 60;
        e.frames = 40;
        e.chord = presetField;
        track->Insert(e);
    }
    return track;
}

// Notes struck at the given onsets (each its own chord time and group).
std::unique_ptr<LiveTrack> OnsetsOf(const std::vector<int>& starts, int presetGroup = 0)
{
    std::vector<Note> notes;
    for (int start : starts)
        notes.push_back({start, start, presetGroup, 52});
    return TrackOf(notes);
}

std::vector<int> Field(const LiveTrack& track, int32_t TrackEvent::*field)
{
    std::vector<int> values;
    for (const TrackEvent& e : track.Events())
        values.push_back(e.*field);
    return values;
}

// The runs of the chord cases: A and B fit one hand together, C fits alone
// but neither with A nor with B (seven fretted notes).
const std::vector<int> kRunA = {41, 46, 51};
const std::vector<int> kRunB = {41, 46, 52};
const std::vector<int> kRunC = {54, 58, 61, 63};

NoteMask MaskOf(const std::vector<std::vector<int>>& runs)
{
    NoteMask mask = 0;
    for (const std::vector<int>& run : runs)
        for (int note : run)
            mask |= NoteMaskBit(note);
    return mask;
}

// Runs as the regrouping leaves them: run r has chord time 150 r and group r.
std::vector<Note> RunsOf(const std::vector<std::vector<int>>& runs)
{
    std::vector<Note> notes;
    for (size_t r = 0; r < runs.size(); ++r)
        for (int note : runs[r])
            notes.push_back({static_cast<int>(r) * 150, static_cast<int>(r) * 150, static_cast<int>(r), note});
    return notes;
}
} // namespace live_track_segmentation

using namespace live_track_segmentation;

TEST(LiveTrackSegmentation, SixNotesWithin50MsAreOneGripSegmentOfCost1Point5)
{
    auto track = OnsetsOf({0, 10, 20, 30, 40, 50});
    const LiveSegmentContext context(track->Events(), track->ChordPins());
    BestFirstSearch<LiveGripState> search(context);
    search.SetStartAndGoal(LiveGripState::StartState(), LiveGripState::GoalState(6));
    int status = BestFirstSearch<LiveGripState>::Searching;
    while (status == BestFirstSearch<LiveGripState>::Searching)
        status = search.Step();
    ASSERT_EQ(status, BestFirstSearch<LiveGripState>::Succeeded);
    const SearchNode<LiveGripState>* start = search.GetSolutionStart();
    const SearchNode<LiveGripState>* segment = start->child;
    ASSERT_NE(segment, nullptr);
    EXPECT_EQ(segment->state.first, 0);
    EXPECT_EQ(segment->state.last, 5);
    EXPECT_FLOAT_EQ(segment->g, 1.5f);
    EXPECT_EQ(segment->child, search.GetGoalNode());
    search.FreeSolution();
    EXPECT_EQ(search.GetPool().GetUsedCount(), 0);

    EXPECT_TRUE(GripAnnotator().Annotate(*track, false));
    EXPECT_EQ(Field(*track, &TrackEvent::group), std::vector<int>(6, 1));
}

TEST(LiveTrackSegmentation, OnsetsMoreThan100MsApartFallIntoSeparateGripSegments)
{
    struct Case
    {
        std::vector<int> starts;
        std::vector<int> groups;
    };
    const Case cases[] = {
        {{0, 100}, {1, 1}},
        {{0, 101}, {1, 2}},
        {{0, 101, 202}, {1, 2, 3}},
        {{0, 20, 500, 510, 520}, {1, 1, 2, 2, 2}},
        {{1000}, {1}},
        // The count-in bar has negative onsets.
        {{-2400, -2390, -2000}, {1, 1, 2}},
        {{-60, 30}, {1, 1}},
        {{-60, 50}, {1, 2}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.starts));
        auto track = OnsetsOf(c.starts, 9);
        EXPECT_TRUE(GripAnnotator().Annotate(*track, false));
        EXPECT_EQ(Field(*track, &TrackEvent::group), c.groups);
    }
}

TEST(LiveTrackSegmentation, GripSegmentsHoldAtMost24Notes)
{
    auto track = OnsetsOf(std::vector<int>(30, 700));
    EXPECT_TRUE(GripAnnotator().Annotate(*track, false));
    std::map<int, int> sizes;
    for (int group : Field(*track, &TrackEvent::group))
        ++sizes[group];
    ASSERT_EQ(sizes.size(), 2u);
    EXPECT_EQ(sizes.begin()->first, 1);
    EXPECT_EQ(sizes.rbegin()->first, 2);
    EXPECT_LE(sizes[1], 24);
    EXPECT_LE(sizes[2], 24);
}

TEST(LiveTrackSegmentation, GripSearchNodesCarryNoEventCopies)
{
    // Four numbers per state: the whole pool stays a few megabytes.
    EXPECT_EQ(sizeof(LiveGripState), 16u);
    EXPECT_LE(100000 * sizeof(SearchNode<LiveGripState>), 8000000u);
    EXPECT_LE(100000 * sizeof(SearchNode<LiveChordState>), 8000000u);
}

TEST(LiveTrackSegmentation, FailedGripSearchLeavesGroupsAsTheyWere)
{
    // A pool of three nodes holds the start, the goal and one successor: the
    // search runs dry after the first segment.
    auto track = OnsetsOf({0, 10, 300}, 7);
    EXPECT_FALSE(SegmentLiveTrack<LiveGripState>(*track, &TrackEvent::group, 3));
    EXPECT_EQ(Field(*track, &TrackEvent::group), std::vector<int>(3, 7));
}

TEST(LiveTrackSegmentation, ChordSegmentsEndWhereTheNextRunCannotBeFingered)
{
    StringTuning standard;
    standard.SetStandard();
    ASSERT_TRUE(standard.IsPlayable(MaskOf({kRunA, kRunB})));
    ASSERT_TRUE(standard.IsPlayable(MaskOf({kRunC})));
    ASSERT_FALSE(standard.IsPlayable(MaskOf({kRunA, kRunC})));
    ASSERT_FALSE(standard.IsPlayable(MaskOf({kRunB, kRunC})));

    auto track = TrackOf(RunsOf({kRunA, kRunB, kRunC}));
    EXPECT_TRUE(ChordAnnotator().Annotate(*track, false));
    EXPECT_EQ(Field(*track, &TrackEvent::chord), std::vector<int>({1, 1, 1, 1, 1, 1, 2, 2, 2, 2}));
}

TEST(LiveTrackSegmentation, ChordPinOfZeroOrMoreStartsAChordSegment)
{
    struct Case
    {
        int pinnedTime;
        int pin;
        std::vector<int> chords;
    };
    const Case cases[] = {
        {-1, 0, {1, 1, 1, 1, 1, 1}},                                 // no pin
        {150, 0, {1, 1, 1, 2, 2, 2}},                                // pinned at fret 0
        {150, 5, {1, 1, 1, 2, 2, 2}}, {150, -1, {1, 1, 1, 1, 1, 1}}, // a negative pin pins nothing
        {0, 3, {1, 1, 1, 1, 1, 1}},                                  // the first run starts a segment anyway
        {100, 0, {1, 1, 1, 1, 1, 1}},                                // no run at that time
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.pinnedTime) + " " + testing::PrintToString(c.pin));
        auto track = TrackOf(RunsOf({kRunA, kRunB}));
        if (c.pinnedTime >= 0)
            track->ChordPins()[c.pinnedTime] = c.pin;
        EXPECT_TRUE(ChordAnnotator().Annotate(*track, false));
        EXPECT_EQ(Field(*track, &TrackEvent::chord), c.chords);
    }
}

TEST(LiveTrackSegmentation, RemovedNotesDoNotCountForFingering)
{
    std::vector<Note> notes = RunsOf({kRunA, kRunC});
    for (Note& n : notes)
        n.removed = n.group == 1;
    auto track = TrackOf(notes);
    EXPECT_TRUE(ChordAnnotator().Annotate(*track, false));
    EXPECT_EQ(Field(*track, &TrackEvent::chord), std::vector<int>(7, 1));
}

TEST(LiveTrackSegmentation, UnfingerableRunIsCutToItsFirstEvent)
{
    // One group of seven fretted notes: the first event goes alone, the
    // other six form the next segment.
    const std::vector<int> seven = {41, 46, 51, 54, 58, 61, 63};
    StringTuning standard;
    standard.SetStandard();
    ASSERT_FALSE(standard.IsPlayable(MaskOf({seven})));
    ASSERT_TRUE(standard.IsPlayable(MaskOf({{46, 51, 54, 58, 61, 63}})));
    auto track = TrackOf(RunsOf({seven}));
    EXPECT_TRUE(ChordAnnotator().Annotate(*track, false));
    EXPECT_EQ(Field(*track, &TrackEvent::chord), std::vector<int>({1, 2, 2, 2, 2, 2, 2}));
}

TEST(LiveTrackSegmentation, FailedChordSearchLeavesChordsAsTheyWere)
{
    // A note below the low E string cannot be fingered even alone.
    auto track = TrackOf({{0, 0, 0, 48}, {150, 150, 1, 30}}, 5);
    EXPECT_FALSE(ChordAnnotator().Annotate(*track, false));
    EXPECT_EQ(Field(*track, &TrackEvent::chord), std::vector<int>({5, 5}));
}

TEST(LiveTrackSegmentation, ChordCostIsPaidByTheExpandedSegment)
{
    const LiveChordState empty = LiveChordState::StartState();
    const std::vector<TrackEvent> none;
    const std::map<int32_t, int32_t> noPins;
    const LiveSegmentContext context(none, noPins);
    EXPECT_FLOAT_EQ(empty.Cost(LiveChordState{}, context), 1.0f - 9999999.0f / 50000.0f);
    LiveChordState eight{0, 7, MaskOf({{40, 45, 50, 55, 59, 64, 41, 42}}), 500, 0};
    EXPECT_FLOAT_EQ(eight.Cost(empty, context), 1.0f + 2.0f / 2.5f + 0.01f);
}

TEST(LiveTrackSegmentation, SegmentSpanIsThatOfItsOnsetsInTheCountIn)
{
    // The count-in bar's onsets are negative.
    std::vector<Note> notes = RunsOf({kRunA, kRunB});
    for (Note& n : notes)
        n.start = n.chordTime = n.start - 2400;
    auto track = TrackOf(notes);
    const LiveSegmentContext context(track->Events(), track->ChordPins());
    BestFirstSearch<LiveChordState> search(context);
    search.SetStartAndGoal(LiveChordState::StartState(), LiveChordState::GoalState(6));
    while (search.Step() == BestFirstSearch<LiveChordState>::Searching)
    {
    }
    ASSERT_EQ(search.GetStatus(), BestFirstSearch<LiveChordState>::Succeeded);
    const SearchNode<LiveChordState>* segment = search.GetSolutionStart()->child;
    ASSERT_NE(segment, nullptr);
    EXPECT_EQ(segment->state.last, 5);
    EXPECT_EQ(segment->state.minStart, -2400);
    EXPECT_EQ(segment->state.maxStart, -2250);
    EXPECT_EQ(segment->state.notes, MaskOf({kRunA, kRunB}));
    EXPECT_FLOAT_EQ(segment->state.Cost(LiveChordState{}, context), 1.0f + 150.0f / 50000.0f);
    search.FreeSolution();
}
