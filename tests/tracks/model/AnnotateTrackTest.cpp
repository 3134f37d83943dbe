#include "AnnotationTestSupport.h"
#include "tracks/model/AnnotateTrack.h"
#include "tracks/model/FingerAnnotator.h"
#include "tracks/model/PitchClasses.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

// Inside the helpers' namespace, so that their names stay out of the other
// test files a unity build compiles together with this one.
namespace AnnotationTest
{

namespace
{
const Chord kC = {{1, 3}, {2, 2}, {3, 0}, {4, 1}, {5, 0}};
const Chord kAm = {{1, 0}, {2, 2}, {3, 2}, {4, 1}, {5, 0}};
const Chord kG = {{0, 3}, {1, 2}, {2, 0}, {3, 0}, {4, 0}, {5, 3}};
const Chord kE = {{0, 0}, {1, 2}, {2, 2}, {3, 1}, {4, 0}, {5, 0}};
const Chord kD = {{2, 0}, {3, 2}, {4, 3}, {5, 2}};
const Chord kBarreF = {{0, 1}, {1, 3}, {2, 3}, {3, 2}, {4, 1}, {5, 1}};

// What the three passes leave in a track.
struct Annotation
{
    std::vector<int> grips, roots, types;
    std::vector<std::vector<int>> fingers;
    std::vector<std::vector<Place>> summaries;

    explicit Annotation(const Track& track) : grips(GripIndexes(track)), fingers(Fingers(track))
    {
        for (const TrackEntry* e : track.entries)
        {
            roots.push_back(e->root);
            types.push_back(e->chordType);
        }
        for (const TrackEntry* s : track.gripSummaries)
            summaries.push_back(PlacesOf(*s));
    }
    bool operator==(const Annotation& o) const
    {
        return grips == o.grips && roots == o.roots && types == o.types && fingers == o.fingers &&
               summaries == o.summaries;
    }
};

// Chords held one to four entries each, with single notes and entries
// without notes between them; seed picks the song.
Track::Ptr Song(unsigned seed, int entries)
{
    const Chord shapes[] = {kC, kAm, kG, kE, kD, kBarreF, {{3, 5}}, {{2, 7}, {3, 5}}, {}};
    std::mt19937 random(seed);
    std::vector<Chord> chords;
    while (int(chords.size()) < entries)
    {
        const Chord& shape = shapes[random() % std::size(shapes)];
        for (int repeat = int(random() % 4); repeat >= 0 && int(chords.size()) < entries; --repeat)
            chords.push_back(shape);
    }
    return TrackOf(chords);
}
} // namespace

TEST(AnnotateTrack, EveryNoteGetsASegmentARootAndAFinger)
{
    Track::Ptr track = TrackOf({kC, kC, kC, kC, kAm, kAm, kAm, kAm});
    for (TrackEntry* e : track->entries)
    {
        e->gripIndex = 255;
        e->root = 11;
        e->chordType = 13;
    }
    EXPECT_TRUE(AnnotateTrack(*track, false, false, false));
    EXPECT_EQ(GripIndexes(*track), (std::vector<int>{0, 0, 1, 1, 2, 2, 2, 3}));
    for (int p = 0; p < 8; ++p)
    {
        EXPECT_EQ(track->entries[p]->root, p < 4 ? 0 : 9) << p;
        EXPECT_EQ(track->entries[p]->chordType, p < 4 ? kChordMajor : kChordMinor) << p;
    }
    // Open strings get no finger; the fretted notes of one segment share
    // one fingering: a finger never on two frets, fingers rising with the fret.
    // The last entry, a segment of its own, too.
    for (int p = 2; p < 8; ++p)
    {
        int fretOfFinger[5] = {-1, -1, -1, -1, -1};
        for (const TrackNote* n : track->entries[p]->notes)
        {
            ASSERT_LE(n->finger, 4) << p;
            if (n->fret == 0)
            {
                EXPECT_EQ(n->finger, 0) << p;
                continue;
            }
            ASSERT_GE(n->finger, 1) << p;
            EXPECT_TRUE(fretOfFinger[n->finger] < 0 || fretOfFinger[n->finger] == n->fret) << p;
            fretOfFinger[n->finger] = n->fret;
        }
        for (int f = 1; f < 4; ++f)
            for (int g = f + 1; g <= 4; ++g)
                EXPECT_TRUE(fretOfFinger[f] < 0 || fretOfFinger[g] < 0 || fretOfFinger[f] <= fretOfFinger[g]) << p;
    }
    EXPECT_EQ(track->gripSummaries.size(), 4);
}

TEST(AnnotateTrack, TheLastEntryGetsItsFinger)
{
    // Four fretted notes on four frets have one fingering: 1-2-3-4. Every
    // note starts with a stale finger 3.
    const Chord fourFrets = {{1, 5}, {2, 6}, {3, 7}, {4, 8}};
    const Chord noShape = {{0, 1}, {5, 9}}; // a span no hand holds
    struct Case
    {
        const char* what;
        std::vector<Chord> chords;
        std::vector<int> keptGrips; // empty: segmented afresh
        std::vector<int> grips;
    };
    const Case cases[] = {
        {"a segment of its own", {kC, kC, kC, fourFrets}, {}, {0, 0, 1, 2}},
        {"three entries", {kC, kC, fourFrets}, {}, {0, 0, 1}},
        {"after a fallback", {kC, kC, noShape, fourFrets}, {}, {0, 0, 1, 2}},
        {"a kept segment of two entries", {kC, kC, fourFrets, fourFrets}, {0, 0, 1, 1}, {0, 0, 1, 1}},
    };
    for (const Case& c : cases)
    {
        Track::Ptr track = TrackOf(c.chords, c.keptGrips);
        for (TrackEntry* e : track->entries)
            for (TrackNote* n : e->notes)
                n->finger = 3;
        ASSERT_TRUE(AnnotateTrack(*track, !c.keptGrips.empty(), false, false)) << c.what;
        EXPECT_EQ(GripIndexes(*track), c.grips) << c.what;
        EXPECT_EQ(Fingers(*track).back(), (std::vector<int>{1, 2, 3, 4})) << c.what;
    }
}

TEST(AnnotateTrack, TrackCodeNineGetsNoFingers)
{
    for (int code : {0, 9})
    {
        Track::Ptr track = CTrack(8);
        track->trackCode = int16_t(code);
        for (TrackEntry* e : track->entries)
            for (TrackNote* n : e->notes)
                n->finger = 4;
        EXPECT_TRUE(AnnotateTrack(*track, false, false, false));
        EXPECT_EQ(GripIndexes(*track), (std::vector<int>{0, 0, 1, 1, 1, 1, 1, 2})) << code;
        EXPECT_EQ(track->entries[0]->notes[0]->finger, code == 9 ? 4 : 0) << code;
    }
}

TEST(AnnotateTrack, KeepFlagsReachTheirPasses)
{
    Track::Ptr track = CTrack(8);
    for (TrackEntry* e : track->entries)
        e->gripIndex = 5;
    track->entries[7]->notes[0]->finger = 1;
    EXPECT_TRUE(AnnotateTrack(*track, true, true, true));
    EXPECT_EQ(GripIndexes(*track), std::vector<int>(8, 5));
    EXPECT_EQ(track->entries[0]->notes[0]->finger, 0);
    EXPECT_EQ(track->entries[7]->notes[0]->finger, 1);
    EXPECT_EQ(track->gripSummaries.size(), 1);
    EXPECT_EQ(track->entries[3]->root, 0); // roots are always named

    EXPECT_TRUE(AnnotateTrack(*track, false, true, false));
    EXPECT_EQ(GripIndexes(*track), (std::vector<int>{0, 0, 1, 1, 1, 1, 1, 2}));
    EXPECT_EQ(track->entries[7]->notes[0]->finger, 1);
    EXPECT_EQ(track->gripSummaries.size(), 3);
}

TEST(AnnotateTrack, ShortTracks)
{
    for (int n = 0; n <= 3; ++n)
    {
        Track::Ptr track = CTrack(n);
        EXPECT_TRUE(AnnotateTrack(*track, false, false, false)) << n;
        // Unless the start already covers the last entry, the goal state
        // numbers it.
        const std::vector<int> expected[] = {{}, {0}, {0, 1}, {0, 0, 1}};
        EXPECT_EQ(GripIndexes(*track), expected[n]) << n;
        for (const TrackEntry* e : track->entries)
            EXPECT_EQ(e->root, 0) << n;
        // The finger search reaches the place after the last entry.
        EXPECT_TRUE(FingerAnnotator().Annotate(*track, false)) << n;
    }
}

TEST(AnnotateTrack, TwoTracksOnTwoThreadsMatchOneAfterTheOther)
{
    // Equal lengths, different songs: a search reading the other thread's
    // track would go wrong without running off its end.
    constexpr int kEntries = 150;
    constexpr int kRounds = 4;
    const unsigned seeds[2] = {114, 2114};
    std::vector<Annotation> expected;
    for (unsigned seed : seeds)
    {
        Track::Ptr track = Song(seed, kEntries);
        AnnotateTrack(*track, false, false, false);
        expected.emplace_back(*track);
    }
    ASSERT_FALSE(expected[0] == expected[1]);

    // Both threads start every round together (each waits for the other).
    std::atomic<int> arrived{0};
    std::atomic<int> mismatches{0};
    auto annotate = [&](int which) {
        for (int round = 0; round < kRounds; ++round)
        {
            Track::Ptr track = Song(seeds[which], kEntries);
            arrived.fetch_add(1);
            while (arrived.load() < 2 * (round + 1))
                std::this_thread::yield();
            AnnotateTrack(*track, false, false, false);
            if (!(Annotation(*track) == expected[size_t(which)]))
                mismatches.fetch_add(1);
        }
    };
    std::thread first(annotate, 0);
    std::thread second(annotate, 1);
    first.join();
    second.join();
    EXPECT_EQ(mismatches.load(), 0);
}
} // namespace AnnotationTest
