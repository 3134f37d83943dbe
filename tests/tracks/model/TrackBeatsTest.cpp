/*
 * Checks what a Track works out from its beat entries, such as lengths, distances, new times and
 * tempo, and how a strum pattern turns one entry into several. Most tracks are built through
 * InsertEntryCopy, which places entries by time, so an index here is a position among beats and
 * notes together. A beat lasts until the next beat, or until the last entry when none follows, and
 * retiming builds on the same rule.
 */
#include "tracks/model/Track.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
struct Spec
{
    uint32_t kind;
    int32_t time;
    float fraction;
};

// Give note specs different times: a second note entry at one time replaces the first, which would
// shift the positions the tests count on.
Track::Ptr TrackOf(const std::vector<Spec>& specs)
{
    Track::Ptr track(new Track(120));
    for (const Spec& s : specs)
    {
        TrackEntry e;
        e.kind = s.kind;
        e.time = s.time;
        e.fraction = s.fraction;
        track->InsertEntryCopy(e);
    }
    return track;
}

constexpr uint32_t N = TrackEntry::kNotes;
constexpr uint32_t B = TrackEntry::kBeat;

// Weights pair with times by index, so there must be at least as many. A negative end adds no
// closing note, and the last beat then sets the length that ComputeTempo divides by.
Track::Ptr BeatsWithWeights(const std::vector<int>& times, const std::vector<uint8_t>& weights, int32_t end)
{
    Track::Ptr track(new Track(120));
    for (size_t i = 0; i < times.size(); ++i)
    {
        TrackEntry beat;
        beat.kind = B;
        beat.time = times[i];
        beat.chordType = uint8_t(0xa0 | weights[i]); // the upper bits are no weight
        track->InsertEntryCopy(beat);
    }
    if (end >= 0)
    {
        TrackEntry note;
        note.time = end;
        track->InsertEntryCopy(note);
    }
    return track;
}
} // namespace

TEST(TrackBeats, BeatLengthMeasuresToTheNextBeatOrTheLastEntry)
{
    // The beats are at positions 1 and 3. Entry 2 takes its length from the beat before it, 600 -
    // 100 = 500, and entries 3 to 5 share 900 - 600 = 300.
    const Track::Ptr track = TrackOf({{N, 0, 0}, {B, 100, 0}, {N, 150, 0}, {B, 600, 0}, {N, 700, 0}, {N, 900, 0}});
    struct Case
    {
        int index;
        int length;
    };
    const Case cases[] = {
        {0, 100},  // no beat before: the next beat's time alone
        {1, 500},  // the beat itself is the reference
        {2, 500},  //
        {3, 300},  // after the last beat: to the last entry
        {4, 300},  //
        {5, 300},  //
        {-1, 100}, // no reference, scanned from the start
        {6, 0},    // outside, nothing later
    };
    for (const Case& c : cases)
        EXPECT_EQ(track->BeatLength(c.index), c.length) << c.index;
    EXPECT_EQ(TrackOf({{N, 0, 0}, {N, 400, 0}})->BeatLength(1), 0);
    EXPECT_EQ(TrackOf({})->BeatLength(0), 0);
}

TEST(TrackBeats, BeatDistanceCountsBeatsAndFractions)
{
    // Going from 1 to 3 passes one beat, at position 2, so the distance is 1 + 0.5 - 0.25 = 1.25.
    // Going back gives 0.25 - 0.5 = -0.25.
    const Track::Ptr track = TrackOf({{B, 0, 0}, {N, 250, 0.25f}, {B, 1000, 0}, {N, 1500, 0.5f}, {B, 2000, 0}});
    EXPECT_FLOAT_EQ(track->BeatDistance(1, 3), 1.25f);
    EXPECT_FLOAT_EQ(track->BeatDistance(0, 4), 2.f);
    EXPECT_FLOAT_EQ(track->BeatDistance(3, 1), -0.25f); // no beats backwards, fractions only
    EXPECT_FLOAT_EQ(track->BeatDistanceBetween(*track->entries[1], *track->entries[3]), 1.25f);
    TrackEntry missing;
    missing.time = 5000;
    EXPECT_FLOAT_EQ(track->BeatDistanceBetween(*track->entries[1], missing), 0.f);
    EXPECT_EQ(track->BeatIndexAtOrBefore(999), 0);
    EXPECT_EQ(track->BeatIndexAtOrBefore(1000), 2);
    EXPECT_EQ(track->BeatIndexAtOrBefore(9000), 4);
    EXPECT_EQ(track->BeatIndexAtOrBefore(-1), -1);
    EXPECT_EQ(TrackOf({})->BeatIndexAtOrBefore(0), -1);
}

TEST(TrackBeats, RetimingFromFractionsKeepsBeatsAndPlacesTheRest)
{
    const Track::Ptr track = TrackOf(
        {{B, 0, 0}, {N, 10, 0.5f}, {B, 1000, 0}, {N, 1010, 0.25f}, {B, 1600, 0}, {N, 1610, 0.5f}, {N, 1620, 1.f}});
    // 0.3333 x 600 is 199.98, so the expected 1200 needs rounding: cutting off the decimals would
    // give 1199.
    track->entries[3]->fraction = 0.3333f;
    track->RetimeFromFractions();
    std::vector<int> times;
    for (const TrackEntry* e : track->entries)
        times.push_back(e->time);
    // Beat lengths 1000, 600 and (after the last beat) 1620 - 1600 = 20.
    EXPECT_EQ(times, (std::vector<int>{0, 500, 1000, 1200, 1600, 1610, 1620}));
}

TEST(TrackBeats, BeatsMatchComparesTheEntriesUpToTheNextBeat)
{
    // The beats are at 0, 3 and 7 and the last entry is at 9, so -1 and 10 are out of range and
    // match nothing. The spare entry at 6 doesn't spoil the match of 0 and 3, but fret 7 against 5
    // does for 0 and 7.
    Track track(120);
    const auto add = [&track](uint32_t kind, int32_t time, int fret) {
        TrackEntry e;
        e.kind = kind;
        e.time = time;
        if (fret >= 0)
            e.AddNote(1, uint8_t(fret));
        track.InsertEntryCopy(e);
    };
    add(B, 0, -1);
    add(N, 100, 3);
    add(N, 200, 5);
    add(B, 1000, -1);
    add(N, 1100, 3);
    add(N, 1200, 5);
    add(N, 1300, -1); // an entry without notes at the end of the longer side
    add(B, 2000, -1);
    add(N, 2100, 3);
    add(N, 2200, 7);
    EXPECT_TRUE(track.BeatsMatch(0, 3));
    EXPECT_TRUE(track.BeatsMatch(3, 0));
    EXPECT_FALSE(track.BeatsMatch(0, 7));
    EXPECT_FALSE(track.BeatsMatch(0, 10));
    EXPECT_FALSE(track.BeatsMatch(-1, 0));
}

TEST(TrackTempo, WeightedBeatsOverTheTrackLength)
{
    struct Case
    {
        std::vector<int> times;
        std::vector<uint8_t> weights;
        int32_t end;
        int tempo;
    };
    // Tempo is the sum of the weights x 60000 / (last time - first time). A zero weight repeats
    // the last non-zero one and counts as 0 before there is one, so 0, 4, 0, 1 makes 9 beats in
    // 4000 ms, or 135.
    const Case cases[] = {
        {{0, 1000, 2000, 3000, 4000}, {1, 1, 1, 1, 1}, -1, 75}, // five beats, not four intervals
        {{0, 1000, 2000, 3000}, {4, 0, 0, 0}, 4000, 240},       // 16 beats: the zeros repeat the 4
        {{0, 1000, 2000, 3000}, {0, 4, 0, 1}, 4000, 135},       // 0 + 4 + 4 + 1
        {{0, 700}, {1, 1}, 1500, 80},                           // 2 x 60 / 1500 x 1000
        {{0}, {0}, 1000, 0},                                    // no weight yet
    };
    for (const Case& c : cases)
    {
        const Track::Ptr track = BeatsWithWeights(c.times, c.weights, c.end);
        track->ComputeTempo();
        EXPECT_EQ(track->tempo, c.tempo) << c.times.size() << " beats to " << c.end;
    }
    Track empty(99);
    empty.ComputeTempo();
    EXPECT_EQ(empty.tempo, 0);
}

// The first and last entries at one time leave no length to divide by: such a
// track has no tempo, like an empty one.
TEST(TrackTempo, ATrackOfOneTimeGetsTempoZero)
{
    for (const std::vector<int>& times : {std::vector<int>{1000}, std::vector<int>{1000, 1000, 1000}})
    {
        const Track::Ptr track = BeatsWithWeights(times, std::vector<uint8_t>(times.size(), 1), -1);
        // Starting from another value shows that ComputeTempo writes the 0 itself and doesn't just
        // leave the field alone.
        track->tempo = 120;
        track->ComputeTempo();
        EXPECT_EQ(track->tempo, 0) << times.size() << " beats";
    }
}

TEST(TrackStrum, PatternInsertsStrumsMutedCopiesAndOpenStrings)
{
    Track track(120);
    TrackEntry beat;
    beat.kind = B;
    track.InsertEntryCopy(beat);
    TrackEntry source;
    source.time = 2000;
    source.root = 7;
    source.AddNote(1, 3);
    source.AddNote(4, 1);
    source.notes[0]->velocity = 90;
    track.InsertEntryCopy(source);

    // The entry passed is the track's own. The first D lands on its time, 2000, and takes its
    // place, so there are 5 entries and not 6. The local source stays as it was for the comparison
    // below.
    track.ApplyStrumPattern(*track.entries[1], "DUXO", 1000);
    ASSERT_EQ(track.entries.size(), 5);
    std::vector<int> times;
    for (const TrackEntry* e : track.entries)
        times.push_back(e->time);
    EXPECT_EQ(times, (std::vector<int>{0, 2000, 2250, 2500, 2750}));

    for (int i : {1, 2}) // strums: copies of the source
    {
        const TrackEntry& strum = *track.entries[i];
        EXPECT_EQ(strum.strumCode, 16);
        EXPECT_EQ(strum.root, 7);
        EXPECT_TRUE(TrackNoteList::SameNotes(strum, source));
    }
    const TrackEntry& muted = *track.entries[3];
    ASSERT_EQ(muted.notes.size(), 2);
    for (const TrackNote* n : muted.notes)
        EXPECT_NE(n->flags & 0x80u, 0u);
    EXPECT_EQ(muted.root, 0); // a new entry, not a copy

    const TrackEntry& open = *track.entries[4];
    EXPECT_EQ(open.strumCode, 16);
    ASSERT_EQ(open.notes.size(), 3);
    for (int s = 0; s < 3; ++s)
    {
        const TrackNote& n = *open.notes[s];
        EXPECT_EQ(n.string, s);
        EXPECT_EQ(n.fret, 0);
        EXPECT_EQ(n.velocity, 100);
        EXPECT_EQ(n.mark, 16);
        EXPECT_EQ(n.flags, 0u);
    }
}

TEST(TrackStrum, OtherCharactersOnlyAdvanceTimeAndABeatIsCopiedAlone)
{
    Track track(120);
    TrackEntry source;
    source.time = 100;
    source.AddNote(0, 2);
    // The step is a quarter of the duration in whole ms, 401 / 4 = 100, although the pattern has
    // three characters. The dash uses up its step, so U falls at 100 + 2 x 100 = 300.
    track.ApplyStrumPattern(source, "D-U", 401); // step 100
    std::vector<int> times;
    for (const TrackEntry* e : track.entries)
        times.push_back(e->time);
    EXPECT_EQ(times, (std::vector<int>{100, 300}));

    TrackEntry beat;
    beat.kind = B;
    beat.time = 900;
    // The four Ds add one entry, not four: a beat is copied once, without a strum code, and
    // entered in beatIndex.
    track.ApplyStrumPattern(beat, "DDDD", 1000);
    ASSERT_EQ(track.entries.size(), 3);
    EXPECT_EQ(track.entries[2]->kind, B);
    EXPECT_EQ(track.entries[2]->strumCode, 0);
    EXPECT_EQ(track.beatIndex.at(900), 2);
}
