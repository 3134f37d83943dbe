/*
 * Checks the chord table from three sides: its layout, a set of literal rows, and the pitches its
 * frets produce. Walks run from the first record to the one whose name is null, and voicings of
 * one chord stand next to each other, so a change of name marks the next chord. The pitch check
 * does not use the literal rows. It rebuilds the allowed tones from the root and kind tables, so a
 * wrong fret is noticed even in a chord without a listed row.
 */
#include "tracks/chords/ChordGripDictionary.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{
// Turns the unplayed marker 255 into -1, so that expected rows can be written as plain signed
// integers, string 0 first.
std::vector<int> FretsOf(const ChordGrip& g)
{
    std::vector<int> f;
    for (uint8_t x : g.frets)
        f.push_back(x == 255 ? -1 : x);
    return f;
}

// The voicings of one chord, in dictionary order.
std::vector<std::vector<int>> VoicingsOf(const std::string& name)
{
    std::vector<std::vector<int>> voicings;
    // Scans to the end instead of stopping at the first other name, so a voicing stored away from
    // its group is counted too.
    for (const ChordGrip* g = ChordGripDictionary(); g->name != nullptr; ++g)
        if (name == g->name)
            voicings.push_back(FretsOf(*g));
    return voicings;
}

const char* const kRoots[12] = {"G#", "A", "Bb", "B", "C", "Db", "D", "Eb", "E", "F", "Gb", "G"};
// Semitones above C, index for index with kRoots: G# is 8, and the count wraps to 0 at C.
const int kRootClasses[12] = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7};
// Chord tones above the root, by ChordGripKind.
const std::vector<int> kKindTones[kChordGripKinds] = {
    {0, 4, 7},        {0, 3, 7},     {0, 3, 6},    {0, 4, 8},     {0, 7},           {0, 4, 7, 10},
    {0, 3, 7, 10},    {0, 4, 7, 11}, {0, 3, 6, 9}, {0, 4, 8, 10}, {0, 2, 4, 7, 10}, {0, 2, 3, 7, 10},
    {0, 2, 4, 7, 11}, {0, 2, 7},     {0, 5, 7},    {0, 2, 4, 7}};
} // namespace

TEST(ChordGripDictionary, HoldsEveryNameInOrder)
{
    BuildChordGripDictionary();
    const ChordGrip* d = ChordGripDictionary();
    std::vector<std::string> names;
    int records = 0;
    for (const ChordGrip* g = d; g->name != nullptr; ++g, ++records)
    {
        // Neighbouring voicings collapse to one name. A name that came back later would be added
        // again and break the comparison with expected.
        if (names.empty() || names.back() != g->name)
            names.push_back(g->name);
        EXPECT_TRUE(g->text.isEmpty());
        EXPECT_EQ(g->value, 0);
    }
    EXPECT_EQ(records, kChordGripVoicings);
    // One record stands after the counted voicings. Its frets are 0, which elsewhere means an open
    // string, so a loop has to stop on the null name and not on the frets.
    const ChordGrip& end = d[kChordGripVoicings];
    EXPECT_EQ(end.name, nullptr);
    for (uint8_t f : end.frets)
        EXPECT_EQ(f, 0);

    // 12 roots x 16 kinds, "7" before "5" for Bb, Db and Eb.
    std::vector<std::string> expected;
    for (const char* root : kRoots)
    {
        const bool sevenFirst = std::string(root) == "Bb" || std::string(root) == "Db" || std::string(root) == "Eb";
        for (int k = 0; k < kChordGripKinds; ++k)
        {
            int kind = k;
            // Swaps just these two slots; the other kinds keep their numeric order.
            if (sevenFirst && (k == kGripKindFive || k == kGripKindSeventh))
                kind = k == kGripKindFive ? kGripKindSeventh : kGripKindFive;
            expected.push_back(std::string(root) + ChordGripKindSuffix(kind));
        }
    }
    EXPECT_EQ(names, expected);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 192u);
    for (const std::string& name : names)
    {
        const bool five = name.back() == '5'; // no other kind ends in 5
        // Fifteen kinds with three voicings and one with four make 49 per root, or 588 records for
        // 12 roots.
        EXPECT_EQ(VoicingsOf(name).size(), five ? 4u : 3u) << name;
    }
}

TEST(ChordGripDictionary, ListedRowsAreExact)
{
    const int x = -1;
    // The comparison covers the number and order of voicings as well as their frets. Bb5 and C5
    // list their shapes in different orders and Dm9 holds its first shape twice, so sorting the
    // dictionary or dropping repeats from it would fail here.
    const std::map<std::string, std::vector<std::vector<int>>> rows = {
        {"A", {{x, 0, 2, 2, 2, 0}, {5, 7, 7, 6, 5, 5}, {x, x, 7, 9, 10, 9}}},
        {"Am", {{x, 0, 2, 2, 1, 0}, {5, 7, 7, 5, 5, 5}, {x, x, 7, 9, 10, 8}}},
        {"Bb7", {{x, 1, 3, 1, 3, 1}, {6, 8, 6, 7, 6, 6}, {x, x, 8, 10, 9, 10}}},
        {"Bb5", {{x, 1, 3, x, x, x}, {x, 1, 3, 3, x, x}, {6, 8, 8, x, x, x}, {x, x, 8, 10, 11, x}}},
        {"C", {{x, 3, 2, 0, 1, 0}, {x, 3, 5, 5, 5, 3}, {8, 10, 10, 9, 8, 8}}},
        {"Cm", {{x, 3, 5, 5, 4, 3}, {8, 10, 10, 8, 8, 8}, {x, x, 10, 12, 13, 11}}},
        {"Cdim", {{x, 3, 4, 5, 4, x}, {8, 9, 10, 8, x, x}, {x, x, 10, 11, 13, 11}}},
        {"Caug", {{x, 3, 6, 5, 5, x}, {8, 7, 6, 9, 9, x}, {x, x, 10, 13, 13, 12}}},
        {"C5", {{x, 3, 5, x, x, x}, {x, 3, 5, 5, x, x}, {x, x, 10, 12, 13, x}, {8, 10, 10, x, x, x}}},
        {"C7", {{x, 3, 5, 3, 5, 3}, {8, 10, 8, 9, 8, 8}, {x, x, 10, 12, 11, 12}}},
        {"Cm7", {{x, 3, 5, 3, 4, 3}, {8, 10, 8, 8, 8, 8}, {x, x, 10, 12, 11, 11}}},
        {"Cmaj7", {{x, 3, 5, 4, 5, 3}, {8, 10, 9, 9, 8, 8}, {x, x, 10, 12, 12, 12}}},
        {"Cdim7", {{x, 3, 4, 2, 4, x}, {8, 9, 10, 8, 10, 8}, {x, x, 10, 11, 10, 11}}},
        {"Caug7", {{x, 3, 6, 3, 5, 4}, {8, 11, 8, 9, 9, 8}, {x, x, 10, 13, 11, 12}}},
        {"C9", {{x, 3, 2, 3, 3, 3}, {8, 10, 8, 9, 8, 10}, {x, x, 10, 9, 11, 10}}},
        {"Cm9", {{x, 3, 1, 3, 3, 3}, {8, 10, 8, 8, 8, 10}, {x, x, 10, 8, 11, 10}}},
        {"Cmaj9", {{x, 3, 5, 4, 3, 3}, {8, x, 9, 7, 8, x}, {x, x, 10, 12, 12, 10}}},
        {"Csus2", {{8, 5, 5, 7, x, x}, {x, 3, 5, 5, 3, 3}, {x, x, 10, 12, 13, 10}}},
        {"Csus4", {{x, 3, 3, 5, 6, 3}, {8, 8, 10, 10, 8, 8}, {x, x, 10, 12, 13, 13}}},
        {"Cadd2", {{x, 3, 0, 0, 1, 0}, {8, 7, 10, 7, 8, x}, {x, x, 10, 9, 8, 10}}},
        {"Dm9", {{x, 5, 3, 5, 5, 5}, {x, 5, 3, 5, 5, 5}, {10, 12, 10, 10, 10, 12}}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(VoicingsOf(row.first), row.second) << row.first;
}

// Every voicing sounds only its chord's tones and always its root, with frets
// 0 to 16.
TEST(ChordGripDictionary, EveryVoicingSoundsItsChord)
{
    StringTuning standard;
    standard.SetStandard();
    std::map<std::string, std::pair<int, int>> chords; // name -> root class, kind
    for (int r = 0; r < 12; ++r)
        for (int k = 0; k < kChordGripKinds; ++k)
            chords[std::string(kRoots[r]) + ChordGripKindSuffix(k)] = {kRootClasses[r], k};
    for (const ChordGrip* g = ChordGripDictionary(); g->name != nullptr; ++g)
    {
        const auto chord = chords.find(g->name);
        ASSERT_NE(chord, chords.end()) << g->name;
        std::set<int> allowed;
        // Tones wrap at the octave: for Bb, 10 + 4 = 14 becomes 2, which is D.
        for (int t : kKindTones[chord->second.second])
            allowed.insert((chord->second.first + t) % 12);
        bool root = false;
        int played = 0;
        for (int s = 0; s < 6; ++s)
        {
            if (g->frets[s] == 255)
                continue;
            ++played;
            EXPECT_LE(g->frets[s], 16) << g->name;
            // String 1 at fret 3 is note 48, and 48 % 12 = 0 is C.
            const int pc = standard.NoteAt(uint8_t(s), g->frets[s]) % 12;
            EXPECT_TRUE(allowed.count(pc)) << g->name << " string " << s;
            root = root || pc == chord->second.first;
        }
        EXPECT_GE(played, 2) << g->name;
        EXPECT_TRUE(root) << g->name;
    }
}

TEST(ChordGripDictionary, FindsTheFirstVoicingByExactName)
{
    const ChordGrip* am = FindDictionaryGrip("Am");
    ASSERT_NE(am, nullptr);
    EXPECT_EQ(FretsOf(*am), (std::vector<int>{-1, 0, 2, 2, 1, 0}));
    EXPECT_STREQ(am->name, "Am");
    // This pitch is filed as Bb: the lookup neither translates spellings nor ignores case.
    EXPECT_EQ(FindDictionaryGrip("A#"), nullptr);
    EXPECT_EQ(FindDictionaryGrip("am"), nullptr);
    EXPECT_EQ(FindDictionaryGrip(""), nullptr);
    ASSERT_NE(FindDictionaryGrip("G"), nullptr);
    EXPECT_STREQ(ChordGripKindSuffix(15), "add2");
    EXPECT_STREQ(ChordGripKindSuffix(16), "");
}
