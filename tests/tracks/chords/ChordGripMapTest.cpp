/*
 * Checks the map that groups dictionary voicings and further grips by chord name, and the lookups
 * made on it. The tests share one map, built on first use and only read afterwards. The first two
 * look at the stored lists: sorted by fret sum, without repeats, and with the dictionary voicings
 * among them. The next two go through GripForChord, which takes a root counted from A, a kind and
 * a place in the list. The last one asks for other grips of the same notes and needs no map.
 */
#include "tracks/chords/ChordGripDictionary.h"
#include "tracks/chords/ChordGripMap.h"
#include "tracks/chords/ChordGripTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
const ChordGripMap& BuiltMap()
{
    // The lambda lets the map be const although BuildChordGripMap fills it in place. A static
    // local is initialised once, so later tests pay nothing for it.
    static const ChordGripMap map = [] {
        ChordGripMap m;
        BuildChordGripMap(m);
        return m;
    }();
    return map;
}

// Compares frets alone, so name and text play no part; -1 means the grip is absent.
int PlaceOf(const std::vector<ChordGrip>& list, const ChordGrip& g)
{
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].HasSameFrets(g))
            return int(i);
    return -1;
}
} // namespace

TEST(ChordGripMap, OneSortedListPerDictionaryName)
{
    const ChordGripMap& map = BuiltMap();
    ASSERT_EQ(map.size(), 192u);
    // Keys in juce::String order: "A" "A5" "Aadd2" ... "Am" ... "B".
    std::vector<juce::String> keys;
    for (const auto& entry : map)
        keys.push_back(entry.first);
    std::vector<juce::String> sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(keys, sorted);
    EXPECT_EQ(keys[0], "A");
    EXPECT_EQ(keys[1], "A5");
    EXPECT_EQ(keys[2], "A7");
    const auto c = map.find("C");
    ASSERT_NE(c, map.end());
    // The list begins with the smallest fret sum, here 3 + 2 + 0 + 1 + 0 = 6 for the open C.
    EXPECT_TRUE(c->second.front().HasSameFrets(GripWithFrets({-1, 3, 2, 0, 1, 0})));

    for (const auto& entry : map)
    {
        const std::vector<ChordGrip>& list = entry.second;
        ASSERT_FALSE(list.empty());
        for (size_t i = 0; i < list.size(); ++i)
        {
            EXPECT_EQ(entry.first, list[i].name);
            EXPECT_TRUE(list[i].text.isEmpty());
            if (i > 0)
            {
                // Equal sums are allowed, so this must not become a strict comparison.
                EXPECT_LE(GripFretSum(list[i - 1]), GripFretSum(list[i])) << entry.first;
            }
            for (size_t k = 0; k < i; ++k)
                EXPECT_FALSE(list[k].HasSameFrets(list[i])) << entry.first;
        }
    }
    // Every dictionary voicing is in its list.
    for (const ChordGrip* g = ChordGripDictionary(); g->name != nullptr; ++g)
        EXPECT_GE(PlaceOf(map.at(g->name), *g), 0) << g->name;
}

TEST(ChordGripMap, RepeatedVoicingsStandOnce)
{
    const ChordGripMap& map = BuiltMap();
    // The dictionary holds this Dm9 shape twice, so a count of 1 shows that the repeat was dropped
    // on the way into the map.
    const std::vector<ChordGrip>& dm9 = map.at("Dm9");
    EXPECT_EQ(std::count_if(dm9.begin(), dm9.end(),
                            [](const ChordGrip& g) {
                                return g.HasSameFrets(GripWithFrets({-1, 5, 3, 5, 5, 5}));
                            }),
              1);
    const std::vector<ChordGrip>& am = map.at("Am");
    const int barre = PlaceOf(am, GripWithFrets({5, 7, 7, 5, 5, 5}));
    const int high = PlaceOf(am, GripWithFrets({-1, -1, 7, 9, 10, 8}));
    // PlaceOf gives -1 for a missing grip, which would make the order checks below meaningless.
    ASSERT_GE(barre, 0);
    ASSERT_GE(high, 0);
    // With equal sums the two grips stand in their dictionary order.
    EXPECT_LT(barre, high);
    // Both sum to 34, and nothing else of that sum stands between them.
    EXPECT_EQ(high, barre + 1);
}

TEST(ChordGripMap, GripForChord)
{
    const ChordGripMap& map = BuiltMap();
    // Root 1 is Bb, one semitone above A, and kind 6 is the minor seventh. The last argument picks
    // the voicing; the name does not depend on it.
    EXPECT_STREQ(GripForChord(map, 1, 6, 0).name, "Bbm7");
    EXPECT_STREQ(GripForChord(map, 1, 6, 2).name, "Bbm7");
    // A negative place is read as the first voicing.
    const ChordGrip c = GripForChord(map, 3, 0, -5);
    EXPECT_TRUE(c.HasSameFrets(GripWithFrets({-1, 3, 2, 0, 1, 0})));
    EXPECT_STREQ(c.name, "C");
    EXPECT_STREQ(GripForChord(map, 11, 4, 3).name, "G#5");
    EXPECT_STREQ(GripForChord(map, 13, 0, 0).name, "A"); // any other root reads as A

    // Kind -1 asks for the root as a single note. These names use sharps, A# and D#, where the
    // chord names use Bb and Eb.
    struct Single
    {
        int root;
        ChordGrip grip;
        const char* name;
    };
    const Single singles[] = {{7, GripWithFrets({0, -1, -1, -1, -1, -1}), "E"},
                              {1, GripWithFrets({-1, 1, -1, -1, -1, -1}), "A#"},
                              {6, GripWithFrets({-1, -1, 1, -1, -1, -1}), "D#"},
                              {11, GripWithFrets({4, -1, -1, -1, -1, -1}), "G#"}};
    for (const Single& s : singles)
    {
        // The place 2 has no effect here, as a single note has just one grip.
        const ChordGrip g = GripForChord(map, s.root, -1, 2);
        EXPECT_TRUE(g.HasSameFrets(s.grip)) << s.name;
        EXPECT_STREQ(g.name, s.name);
    }
    // With kind -1 an unknown root gives the empty grip, unlike the chord case above, where it
    // falls back to A.
    const ChordGrip none = GripForChord(map, 12, -1, 0);
    EXPECT_FALSE(none.IsPlayed());
    EXPECT_EQ(none.name, nullptr);
}

// Outside its limits GripForChord gives the empty grip instead of reading
// past a list or inventing a name.
TEST(ChordGripMap, GripForChordOutsideItsLimitsIsEmpty)
{
    const ChordGripMap& map = BuiltMap();
    const size_t length = map.at("C").size();
    // In order: one past the last voicing, far past it, one past the last kind, a negative kind
    // other than -1, and a map without any lists.
    const ChordGrip cases[] = {GripForChord(map, 3, 0, int(length)), GripForChord(map, 3, 0, 100000),
                               GripForChord(map, 3, 16, 0), GripForChord(map, 3, -2, 0),
                               GripForChord(ChordGripMap(), 3, 0, 0)};
    for (const ChordGrip& g : cases)
    {
        EXPECT_FALSE(g.IsPlayed());
        EXPECT_EQ(g.name, nullptr);
    }
    EXPECT_TRUE(GripForChord(map, 3, 0, int(length) - 1).IsPlayed());
}

TEST(ChordGripMap, AlternativesSoundTheSameNotes)
{
    const ChordGrip c = *FindDictionaryGrip("C");
    const std::vector<ChordGrip> alternatives = GripAlternatives(c);
    ASSERT_GE(alternatives.size(), 2u);
    EXPECT_TRUE(alternatives.front().HasSameFrets(c));
    for (const ChordGrip& g : alternatives)
    {
        // Left uninitialised on purpose of the count: only the first count entries are read below.
        uint8_t notes[6];
        const int count = g.NotesInStandardTuning(notes);
        // Sorted because another grip may sound the notes in a different string order. For x 3 2 0
        // 1 0 they are 45 + 3, 50 + 2, 55, 59 + 1 and 64.
        std::vector<int> sorted(notes, notes + count);
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, (std::vector<int>{48, 52, 55, 60, 64}));
        EXPECT_STREQ(g.name, "C");
        EXPECT_TRUE(g.text.isEmpty());
    }
}
