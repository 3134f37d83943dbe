#include "tracks/model/PitchClasses.h"
#include "tracks/model/TrackEntry.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace
{
// A note entry in standard tuning sounding the pitches on the low E string.
TrackEntry EntryOfPitches(const std::vector<int>& pitches)
{
    TrackEntry e;
    for (int p : pitches)
        e.notes.AddCopy(TrackNote(0, uint8_t(p - 40), 100));
    return e;
}

// C3 = 48: one octave of classes from C.
constexpr int kC = 48, kDb = 49, kD = 50, kEb = 51, kE = 52, kF = 53, kGb = 54, kG = 55, kAb = 56, kA = 57, kBb = 58,
              kB = 59;
} // namespace

TEST(TrackChordNaming, NamesTheTableOfChords)
{
    struct Case
    {
        std::vector<int> pitches;
        bool extended;
        const char* name;
        int root;
        int type;
    };
    const Case cases[] = {
        {{kC, kE, kG}, true, "C", 0, kChordMajor},
        {{kA, kC + 12, kE + 12}, true, "Am", 9, kChordMinor},
        {{kC, kE, kG, kB}, true, "Cmaj7", 0, kChordMajorSeventh},
        {{kC, kE, kG, kBb, kD + 12}, true, "C9", 0, kChordNinth},
        {{kC, kE, kG, kA}, true, "Am7", 9, kChordMinorSeventh}, // over "C6" (score 3)
        {{kC, kD, kG}, true, "Csus2", 0, kChordSusTwo},         // not "Gsus4": equal scores keep C
        {{kC, kEb, kGb, kA}, true, "Cdim", 0, kChordDiminished},
        {{kC, kE, kAb}, true, "Caug", 0, kChordAugmented},
        {{kC, kEb, kGb, kBb}, true, "C7b5", 0, kChordSeventhFlatFive},
        {{kC, kE, kG, kBb}, true, "C7", 0, kChordSeventh},
        {{kC, kE, kG, kA, kD + 12}, true, "C6-9", 0, kChordSixNine},
        {{kC, kE, kG, kD + 12}, true, "Cadd9", 0, kChordAddNine},
        {{kC, kF, kG}, true, "Csus4", 0, kChordSusFour},
        {{kC, kEb, kG, kA}, true, "Cm6", 0, kChordMinorSixth},
        {{kC, kEb, kG, kD + 12}, true, "Cm9", 0, kChordMinorNinth},
        {{kC, kE, kG}, false, "C", 0, kChordMajor},
        {{kC, kE, kG, kB}, false, "Em", 4, kChordMinor}, // E G B outranks the plain major triad
        {{kA, kC + 12, kE + 12, kG + 12}, false, "Am", 9, kChordMinor},
        {{kC, kE, kAb}, false, "C", 0, kChordMajor},      // no fifth anywhere: the lowest note
        {{kE, kC + 12, kAb}, false, "E", 4, kChordMajor}, // E with G# above: major
        {{kC, kEb}, true, "C", 0, kChordMinor},           // bare root, minor type
        {{kDb, kE, kG}, false, "C#", 1, kChordMinor},
        {{kB}, true, "B", 11, kChordMajor},
        {{}, true, "C", 0, kChordMajor},
    };
    for (const Case& c : cases)
    {
        TrackEntry e = EntryOfPitches(c.pitches);
        e.root = 7;
        e.chordType = 9;
        EXPECT_EQ(e.NameChord(c.extended), c.name) << c.name;
        EXPECT_EQ(e.root, c.root) << c.name;
        EXPECT_EQ(e.chordType, c.type) << c.name;
    }
}

TEST(TrackChordNaming, MinorNinthReadingIsNamedMinorNinth)
{
    TrackEntry e = EntryOfPitches({kC, kEb, kG, kD + 12});
    EXPECT_EQ(e.NameChord(true), "Cm9");
    EXPECT_EQ(e.chordType, kChordMinorNinth);
    EXPECT_EQ(e.ChordName(), "Cm9"); // not "Cdim"
    EXPECT_EQ(e.ChordSuffix(), "m9");
    EXPECT_EQ(e.RootName(), "C");
}

// Every non-empty set of pitch classes, one note each: the named root is in
// the set, every interval the name's suffix promises is in it, and a named
// chord (anything but a bare root) reads back through ChordName.
TEST(TrackChordNaming, EverySetOfPitchClassesGetsASoundName)
{
    const std::map<std::string, std::vector<int>> promises = {
        {"", {}},          {"maj7", {4, 7, 11}},  {"7", {4, 7, 10}},   {"9", {4, 7, 10, 2}},
        {"6", {4, 7, 9}},  {"6-9", {4, 7, 9, 2}}, {"add9", {4, 7, 2}}, {"m", {3, 7}},
        {"m6", {3, 7, 9}}, {"m7", {3, 7, 10}},    {"m9", {3, 7, 2}},   {"sus2", {7, 2}},
        {"sus4", {7, 5}},  {"7b5", {3, 6, 10}},   {"aug", {4, 8}},     {"dim", {}}};
    int named = 0;
    for (int set = 1; set < 4096; ++set)
    {
        std::vector<int> pitches;
        for (int c = 0; c < 12; ++c)
            if ((set >> c) & 1)
                pitches.push_back(kC + c);
        TrackEntry e = EntryOfPitches(pitches);
        const juce::String name = e.NameChord(true);
        const int root = e.root;
        ASSERT_TRUE((set >> root) & 1) << set;
        ASSERT_TRUE(name.startsWith(RootName(root))) << set;
        const std::string suffix = name.substring(RootName(root).length()).toStdString();
        const auto promise = promises.find(suffix);
        ASSERT_NE(promise, promises.end()) << name;
        for (int interval : promise->second)
            EXPECT_TRUE((set >> Mod12(root + interval)) & 1) << name << " set " << set;
        if (suffix == "dim")
        {
            const int thirds =
                ((set >> Mod12(root + 3)) & 1) + ((set >> Mod12(root + 6)) & 1) + ((set >> Mod12(root + 9)) & 1);
            EXPECT_GE(thirds, 2) << set;
        }
        if (name != RootName(root))
        {
            EXPECT_EQ(e.ChordName(), name) << set;
            ++named;
        }
    }
    EXPECT_GT(named, 3000);
}

TEST(TrackChordNaming, FindRootOfEntries)
{
    TrackEntry single = EntryOfPitches({52});
    single.chordType = 5;
    EXPECT_EQ(single.FindRoot(nullptr), 4);
    EXPECT_EQ(single.root, 4);
    EXPECT_EQ(single.chordType, kChordMajor);

    TrackEntry aMinor = EntryOfPitches({kA, kC + 12, kE + 12});
    EXPECT_EQ(aMinor.FindRoot(nullptr), 9);
    EXPECT_EQ(aMinor.chordType, kChordMinor);

    // With the C major scale the degrees decide: VI I III is rooted on A.
    const uint8_t cMajor[7] = {0, 2, 4, 5, 7, 9, 11};
    TrackEntry inScale = EntryOfPitches({kA, kC + 12, kE + 12});
    EXPECT_EQ(inScale.FindRoot(cMajor), 9);
    // A note outside the scale falls back to the pitch classes.
    TrackEntry outside = EntryOfPitches({kE, kAb, kB});
    EXPECT_EQ(outside.FindRoot(cMajor), 4);
    EXPECT_EQ(outside.chordType, kChordMajor);

    // Beats, empty entries and more than 12 notes: 0, nothing written.
    TrackEntry beat = EntryOfPitches({kE, kG});
    beat.kind = TrackEntry::kBeat;
    beat.root = 3;
    EXPECT_EQ(beat.FindRoot(nullptr), 0);
    EXPECT_EQ(beat.root, 3);
    TrackEntry empty;
    empty.root = 3;
    EXPECT_EQ(empty.FindRoot(nullptr), 0);
    EXPECT_EQ(empty.root, 3);
    std::vector<int> thirteen;
    for (int i = 0; i < 13; ++i)
        thirteen.push_back(kE + i);
    TrackEntry many = EntryOfPitches(thirteen);
    many.root = 3;
    EXPECT_EQ(many.FindRoot(nullptr), 0);
    EXPECT_EQ(many.root, 3);
}

TEST(TrackChordNaming, IntervalTestsAndPitches)
{
    TrackEntry e = EntryOfPitches({kE, kG + 12, kB});
    int tested = -1;
    EXPECT_TRUE(e.HasFifth(4, &tested));
    EXPECT_EQ(tested, 11);
    EXPECT_TRUE(e.HasMinorThird(4));
    EXPECT_FALSE(e.HasMajorThird(4));
    EXPECT_FALSE(e.HasMinorSeventh(4, &tested));
    EXPECT_EQ(tested, 2);
    EXPECT_FALSE(e.HasSecond(4));
    EXPECT_FALSE(e.HasFourth(4, &tested));
    EXPECT_EQ(tested, 9);
    EXPECT_TRUE(e.HasInterval(4, -9, &tested));
    EXPECT_EQ(tested, 7);
    EXPECT_TRUE(e.ContainsPitch(kG + 12, true));
    EXPECT_FALSE(e.ContainsPitch(kG, true));
    EXPECT_TRUE(e.ContainsPitch(kG, false));
    EXPECT_EQ(e.LowestPitch(), kE);
    EXPECT_EQ(e.HighestPitch(), kG + 12);
    const TrackEntry empty;
    EXPECT_EQ(empty.LowestPitch(), 0);
    EXPECT_EQ(empty.HighestPitch(), 0);
}
