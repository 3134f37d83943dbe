#include "AnnotationTestSupport.h"
#include "tracks/model/PitchClasses.h"
#include "tracks/model/RootAnnotator.h"

#include <gtest/gtest.h>

#include <iterator>

// Inside the helpers' namespace, so that their names stay out of the other
// test files a unity build compiles together with this one.
namespace AnnotationTest
{

TEST(ChordRoots, EachRunIsNamedFromAllItsNotesInStandardTuning)
{
    struct Run
    {
        std::vector<Chord> entries;
        int root;
        int type;
    };
    const Run runs[] = {
        {{{{1, 3}}, {{2, 2}, {3, 0}}}, 0, kChordMajor},                    // C E G
        {{{{1, 0}}, {{2, 2}, {3, 2}, {4, 1}}}, 9, kChordMinor},            // A E A C
        {{{{1, 3}, {2, 2}}, {{3, 0}, {4, 0}}}, 0, kChordMajorSeventh},     // C E G B
        {{{{1, 3}}, {{2, 2}}, {{3, 0}}, {{3, 2}}}, 9, kChordMinorSeventh}, // C E G A
        {{{{0, 3}, {1, 2}}, {{5, 3}}, {{4, 0}, {2, 0}}}, 7, kChordMajor},  // G B G B D
        {{{{0, 3}, {1, 3}, {2, 2}}, {{3, 3}, {4, 1}}}, 0, kChordSeventh},  // G C E Bb C
    };
    // Every entry sounds two semitones higher in the track's own tuning.
    Track::Ptr track(new Track(120));
    track->tuning.offset = 2;
    int32_t time = 0;
    for (size_t r = 0; r < std::size(runs); ++r)
        for (const Chord& chord : runs[r].entries)
        {
            TrackEntry e = NoteEntry(chord, time += 100, uint8_t(r));
            e.tuning.offset = 2;
            track->AppendEntry(e);
        }
    EXPECT_TRUE(RootAnnotator().Annotate(*track, false));
    int position = 0;
    for (size_t r = 0; r < std::size(runs); ++r)
        for (size_t i = 0; i < runs[r].entries.size(); ++i, ++position)
        {
            EXPECT_EQ(track->entries[position]->root, runs[r].root) << "run " << r;
            EXPECT_EQ(track->entries[position]->chordType, runs[r].type) << "run " << r;
        }
}

TEST(ChordRoots, BeatsKeepTheirNumbers)
{
    Track::Ptr track = TrackOf({{{1, 0}}, {}, {{2, 2}, {3, 2}, {4, 1}}, {{1, 3}}}, {4, 4, 4, 5});
    TrackEntry& beat = *track->entries[1];
    beat.kind = TrackEntry::kBeat;
    beat.root = 12;
    beat.chordType = 3;
    EXPECT_TRUE(RootAnnotator().Annotate(*track, true));
    EXPECT_EQ(beat.root, 12);
    EXPECT_EQ(beat.chordType, 3);
    for (int p : {0, 2})
    {
        EXPECT_EQ(track->entries[p]->root, 9) << p; // A minor
        EXPECT_EQ(track->entries[p]->chordType, kChordMinor) << p;
    }
    EXPECT_EQ(track->entries[3]->root, 0); // a lone C
}

TEST(ChordRoots, ARunStartingWithABeatGivesItTheFirstNotesClass)
{
    // The beat's own tuning sounds string 1 fret 3 as D.
    Track::Ptr track = TrackOf({{{1, 3}}, {{2, 2}, {3, 0}}});
    TrackEntry& beat = *track->entries[0];
    beat.kind = TrackEntry::kBeat;
    beat.tuning.offset = 2;
    beat.chordType = 3;
    EXPECT_TRUE(RootAnnotator().Annotate(*track, false));
    EXPECT_EQ(beat.root, 2);
    EXPECT_EQ(beat.chordType, 3);
    EXPECT_EQ(track->entries[1]->root, 0); // C major over both entries
}

TEST(ChordRoots, AnEmptyTrackIsNamed)
{
    Track::Ptr track(new Track(120));
    EXPECT_TRUE(RootAnnotator().Annotate(*track, false));
}
} // namespace AnnotationTest
