#include "tracks/model/Track.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace
{
constexpr uint32_t kQNotes = TrackEntry::kNotes;
constexpr uint32_t kQBeat = TrackEntry::kBeat;
constexpr uint32_t kQStep = TrackEntry::kStep;

// An entry of kind and time holding one note on string at fret 3 (none for
// string -1), appended as given (the order is the caller's).
void Append(Track& track, uint32_t kind, int32_t time, int string = -1)
{
    TrackEntry e(kind, time, track.tuning);
    if (string >= 0)
        e.AddNote(uint8_t(string), 3);
    track.AppendEntry(e);
}

// The sixteen step times of a beat from start to end.
std::vector<int> StepTimes(int start, int end)
{
    std::vector<int> times;
    for (int j = 0; j < 16; ++j)
        times.push_back(int(j * 0.0625 * (end - start) + 0.5) + start);
    return times;
}

struct Shape
{
    uint32_t kind;
    int32_t time;
    std::vector<int> strings; // of the notes, in order
};

std::vector<Shape> ShapeOf(const Track& track)
{
    std::vector<Shape> shape;
    for (const TrackEntry* e : track.entries)
    {
        Shape s{e->kind, e->time, {}};
        for (const TrackNote* n : e->notes)
            s.strings.push_back(n->string);
        shape.push_back(s);
    }
    return shape;
}

bool operator==(const Shape& a, const Shape& b)
{
    return a.kind == b.kind && a.time == b.time && a.strings == b.strings;
}

// The expected run of sixteen steps between two beats, with the notes of
// given steps (step -> strings).
void ExpectSteps(const std::vector<Shape>& shape, size_t first, int start, int end,
                 const std::map<int, std::vector<int>>& notes)
{
    ASSERT_GE(shape.size(), first + 16);
    const std::vector<int> times = StepTimes(start, end);
    for (int j = 0; j < 16; ++j)
    {
        const Shape& s = shape[first + size_t(j)];
        const auto held = notes.find(j);
        const std::vector<int> strings = held == notes.end() ? std::vector<int>{} : held->second;
        EXPECT_EQ(s.time, times[size_t(j)]) << "step " << j << " from " << start;
        EXPECT_EQ(s.kind, strings.empty() ? kQStep : kQNotes) << "step " << j << " from " << start;
        EXPECT_EQ(s.strings, strings) << "step " << j << " from " << start;
    }
}
} // namespace

TEST(TrackQuantise, NotesGoToTheNearestStepAndTheLastThirtySecondToTheNextBeat)
{
    Track track(120);
    Append(track, kQBeat, 0);
    Append(track, kQNotes, 250, 1);
    Append(track, kQNotes, 990, 2); // step 15.84: rounds to 16
    Append(track, kQBeat, 1000);
    Append(track, kQBeat, 2000);
    EXPECT_EQ(StepTimes(0, 1000),
              (std::vector<int>{0, 63, 125, 188, 250, 313, 375, 438, 500, 563, 625, 688, 750, 813, 875, 938}));

    const Track::Ptr quantised = track.QuantisedCopy();
    const std::vector<Shape> shape = ShapeOf(*quantised);
    ASSERT_EQ(shape.size(), 35u); // the first beat alone, then 16 steps before each later beat
    EXPECT_TRUE((shape[0] == Shape{kQBeat, 0, {}}));
    ExpectSteps(shape, 1, 0, 1000, {{4, {1}}});
    EXPECT_TRUE((shape[17] == Shape{kQBeat, 1000, {}}));
    ExpectSteps(shape, 18, 1000, 2000, {{0, {2}}});
    EXPECT_TRUE((shape[34] == Shape{kQBeat, 2000, {}}));
}

TEST(TrackQuantise, NotesBeforeTheFirstBeatAreMeasuredFromTheFirstEntry)
{
    Track track(120);
    Append(track, kQNotes, 100, 0); // the reference: step 0
    Append(track, kQNotes, 600, 3); // (600 - 100) / 1000 x 16 = step 8
    Append(track, kQBeat, 1000);
    Append(track, kQBeat, 2000);
    const std::vector<Shape> shape = ShapeOf(*track.QuantisedCopy());
    ASSERT_EQ(shape.size(), 34u);
    ExpectSteps(shape, 0, 0, 1000, {{0, {0}}, {8, {3}}}); // in front of the first beat, from time 0
    EXPECT_TRUE((shape[16] == Shape{kQBeat, 1000, {}}));
    ExpectSteps(shape, 17, 1000, 2000, {});
    EXPECT_TRUE((shape[33] == Shape{kQBeat, 2000, {}}));
}

TEST(TrackQuantise, LaterNotesStepsAndGripSummariesAreDropped)
{
    Track track(120);
    Append(track, kQBeat, 0);
    Append(track, kQStep, 100, 4);                   // a step of an earlier run: not carried over
    Append(track, kQNotes, 500, 1);                  // step 8
    Append(track, TrackEntry::kGripSummary, 600, 5); // not carried over
    Append(track, kQBeat, 1000);
    Append(track, kQNotes, 1500, 2); // after the last beat: lost
    const std::vector<Shape> shape = ShapeOf(*track.QuantisedCopy());
    ASSERT_EQ(shape.size(), 18u);
    EXPECT_TRUE((shape[0] == Shape{kQBeat, 0, {}}));
    ExpectSteps(shape, 1, 0, 1000, {{8, {1}}});
    EXPECT_TRUE((shape[17] == Shape{kQBeat, 1000, {}}));
}

TEST(TrackQuantise, CopyLeavesTheSourceAndQuantiseRewritesInPlace)
{
    Track track(97);
    track.tuning.openNote[0] = 38; // drop D
    for (const TrackEntry& e : {TrackEntry(kQBeat, 0, track.tuning), TrackEntry(kQNotes, 300, track.tuning),
                                TrackEntry(kQBeat, 1000, track.tuning)})
        track.InsertEntryCopy(e);
    track.entries[1]->AddNote(0, 2);
    track.entries[1]->AddNote(0, 2);                  // refused: one note per string
    track.entries[1]->notes.AddCopy(TrackNote(0, 2)); // a duplicate stays a duplicate
    track.entries[0]->root = 7;
    track.gripSummaries.add(new TrackEntry(TrackEntry::kGripSummary, 0, track.tuning));
    const std::vector<Shape> before = ShapeOf(track);
    const std::map<int32_t, int32_t> beats = track.beatIndex;
    ASSERT_EQ(beats.size(), 2u);

    const Track::Ptr copy = track.QuantisedCopy();
    EXPECT_EQ(ShapeOf(track), before);
    EXPECT_EQ(copy->tempo, 97);
    EXPECT_EQ(copy->tuning.openNote[0], 38);
    EXPECT_EQ(copy->tuning.stringCount, 6);
    EXPECT_TRUE(copy->gripSummaries.isEmpty());
    EXPECT_TRUE(copy->beatIndex.empty());
    EXPECT_EQ(copy->document, nullptr);
    ASSERT_EQ(copy->entries.size(), 18);
    EXPECT_EQ(copy->entries[0]->root, 7);        // beats are whole copies
    const TrackEntry& step5 = *copy->entries[6]; // 300 / 1000 x 16 = 4.8
    EXPECT_EQ(step5.time, 313);
    EXPECT_EQ(step5.notes.size(), 2);
    for (const TrackEntry* e : copy->entries)
        EXPECT_EQ(e->tuning.openNote[0], 38); // steps carry the track's tuning

    track.Quantise();
    EXPECT_EQ(ShapeOf(track), ShapeOf(*copy));
    EXPECT_EQ(track.tempo, 97);
    EXPECT_EQ(track.gripSummaries.size(), 1);
    EXPECT_EQ(track.beatIndex, beats);
}

// Two beats at one time leave the note entry between them a beat of length 0:
// its notes go to step 0 of that beat (not on to the following beat), and a
// track without beats quantises to nothing.
TEST(TrackQuantise, NotesOfABeatOfLengthZeroGoToItsFirstStep)
{
    Track track(120);
    Append(track, kQBeat, 0);
    Append(track, kQBeat, 1000);
    Append(track, kQNotes, 1000, 1);
    Append(track, kQBeat, 1000);
    Append(track, kQBeat, 2000);
    ASSERT_EQ(track.BeatLength(2), 0);
    const std::vector<Shape> shape = ShapeOf(*track.QuantisedCopy());
    ASSERT_EQ(shape.size(), 52u);
    ExpectSteps(shape, 18, 1000, 1000, {{0, {1}}});
    EXPECT_TRUE((shape[34] == Shape{kQBeat, 1000, {}}));
    ExpectSteps(shape, 35, 1000, 2000, {});

    Track noBeats(120);
    Append(noBeats, kQNotes, 0, 1);
    Append(noBeats, kQNotes, 0, 2);
    ASSERT_EQ(noBeats.BeatLength(0), 0);
    noBeats.Quantise();
    EXPECT_TRUE(noBeats.entries.isEmpty());
}

// Appending does not sort: a note entry earlier than the beat before it
// measures a negative step, which goes to step 0 of that beat.
TEST(TrackQuantise, AnEntryEarlierThanItsBeatGoesToStepZero)
{
    Track track(120);
    Append(track, kQBeat, 0);
    Append(track, kQBeat, 1000);
    Append(track, kQNotes, 500, 1);
    Append(track, kQBeat, 2000);
    const std::vector<Shape> shape = ShapeOf(*track.QuantisedCopy());
    ASSERT_EQ(shape.size(), 35u);
    ExpectSteps(shape, 1, 0, 1000, {});
    ExpectSteps(shape, 18, 1000, 2000, {{0, {1}}});
}
