/*
 * Checks how chords are named from sounding notes or from frets, and how a name is split again.
 * NameGripChord takes a set of notes as a bit mask and reports a root counted from C and a type,
 * which together index the GripChordNames table. ChordNameOfFrets gives a name straight from six
 * frets. The table spells roots with sharps, so A# appears here where the chord dictionary has Bb.
 */
#include "tracks/chords/GripChordNames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Notes are joined with OR, so order and repeats in the list make no difference.
NoteMask MaskOf(const std::vector<int>& notes)
{
    NoteMask m = 0;
    for (int n : notes)
        m |= NoteMaskBit(n);
    return m;
}

// Frets from string 0 up; -1 for a string not played.
std::vector<uint8_t> Frets(std::initializer_list<int> frets)
{
    std::vector<uint8_t> f;
    for (int x : frets)
        f.push_back(uint8_t(x < 0 ? 255 : x));
    return f;
}
} // namespace

TEST(GripChordNames, NamesNoteSets)
{
    // When full is false, the same notes get a plain major or minor name: C7 becomes C, and Cdim
    // becomes Cm.
    struct Case
    {
        std::vector<int> notes;
        bool full;
        const char* name;
        int root;
        int type;
    };
    // Octaves fold together, so 40, 47, 52 is just E and B. The lowest note need not be the root:
    // 28, 45, 48, 52 has E at the bottom and is still Am.
    const Case cases[] = {
        {{60, 64, 67}, true, "C", 0, kGripMajor},
        {{48, 52, 55, 58}, true, "C7", 0, kGripSeventh},
        {{45, 48, 52}, true, "Am", 9, kGripMinor},
        {{48, 51, 54}, true, "Cdim", 0, kGripDiminished},
        {{48, 52, 56}, true, "Caug", 0, kGripAugmented},
        {{40, 47, 52}, true, "E", 4, kGripMajor},
        {{40}, true, "E", 4, kGripMajor},
        {{44, 51}, true, "G#", 8, kGripMajor},
        {{60, 63}, true, "Cm", 0, kGripMinor}, // lowest-note rule
        {{48, 52, 55, 58}, false, "C", 0, kGripMajor},
        {{48, 51, 54}, false, "Cm", 0, kGripMinor},
        {{52, 55, 59, 88}, true, "Em", 4, kGripMinor},
        {{28, 45, 48, 52}, true, "Am", 9, kGripMinor},
        {{48, 51, 55, 62}, true, "Cm9", 0, kGripMinorNinth},
        {{48, 51, 55, 57}, true, "Cm6", 0, kGripMinorSixth},
        {{48, 51, 54, 58}, true, "C7b5", 0, kGripSeventhFlatFive},
        {{48, 52, 55, 57, 62}, true, "C6-9", 0, kGripSixNine},
        {{48, 53, 55}, true, "Csus4", 0, kGripSusFour},
        {{48, 50, 55}, true, "Csus2", 0, kGripSusTwo},
        {{58, 62, 65, 69}, true, "A#maj7", 10, kGripMajorSeventh},
    };
    for (const Case& c : cases)
    {
        // 99 is no valid root or type, so a result that was never written shows up.
        uint8_t root = 99, type = 99;
        const char* name = NameGripChord(MaskOf(c.notes), c.full, root, type);
        ASSERT_NE(name, nullptr) << c.name;
        EXPECT_STREQ(name, c.name);
        EXPECT_EQ(root, c.root) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
        EXPECT_EQ(name, GripChordNames[root][type]); // a pointer into the table
    }
    // With no notes the two outputs differ: root keeps its old value, while type is set to 0.
    uint8_t root = 7, type = 5;
    EXPECT_EQ(NameGripChord(0, true, root, type), nullptr);
    EXPECT_EQ(root, 7);
    EXPECT_EQ(type, 0);
}

TEST(GripChordNames, NamesFrets)
{
    struct Case
    {
        std::vector<uint8_t> frets;
        const char* name;
    };
    const Case cases[] = {
        {Frets({-1, 3, 2, 0, 1, 0}), "C"},       {Frets({-1, 0, 2, 2, 1, 0}), "Am"},
        {Frets({3, 2, 0, 0, 0, 1}), "G7"},       {Frets({0, 2, 2, 1, 0, 0}), "E"},
        {Frets({-1, -1, 0, 2, 3, 2}), "D"},      {Frets({-1, 0, 1, 2, 1, 2}), "Cdim"}, // equal ranks: C first
        {Frets({23, -1, -1, -1, -1, -1}), "D#"},
    };
    for (const Case& c : cases)
    {
        // The function gets a bare pointer without a length, so each case must supply six frets.
        // In the last one string 0 at fret 23 is 40 + 23 = 63, and 63 % 12 = 3 is D#.
        const char* name = ChordNameOfFrets(c.frets.data());
        ASSERT_NE(name, nullptr) << c.name;
        EXPECT_STREQ(name, c.name);
    }
    const std::vector<uint8_t> none = Frets({-1, -1, -1, -1, -1, -1});
    EXPECT_EQ(ChordNameOfFrets(none.data()), nullptr);
}

TEST(GripChordNames, TableAndSplit)
{
    // The first index is the root in semitones above C, the second the type.
    EXPECT_STREQ(GripChordNames[0][0], "C");
    EXPECT_STREQ(GripChordNames[10][12], "A#m6");
    EXPECT_STREQ(GripChordNames[8][16], "G#7b5");
    EXPECT_STREQ(GripChordNames[11][9], "B?");

    struct Case
    {
        const char* name;
        const char* root;
        const char* kind;
    };
    // The first part is not always a bare note: C7b5 splits into C7 and b5. An empty name gives
    // the fixed pair X and Y instead of two empty parts.
    const Case cases[] = {{"G#m7", "G#", "m7"}, {"Bb", "Bb", ""}, {"Adim", "A", "dim"}, {"C7b5", "C7", "b5"},
                          {"", "X", "Y"},       {"E", "E", ""},   {"F#", "F#", ""},     {"Ab7", "Ab", "7"}};
    for (const Case& c : cases)
    {
        const SplitName split = SplitChordName(c.name);
        EXPECT_EQ(split.root, c.root) << c.name;
        EXPECT_EQ(split.kind, c.kind) << c.name;
    }
}
