#include "tracks/model/PitchClasses.h"

#include <gtest/gtest.h>

TEST(PitchClasses, RemaindersStaffAndScale)
{
    EXPECT_EQ(Mod12(-1), 11);
    EXPECT_EQ(Mod12(-12), 0);
    EXPECT_EQ(Mod12(25), 1);
    EXPECT_EQ(Mod7(-1), 6);
    EXPECT_EQ(Mod7(14), 0);

    struct Case
    {
        int pitch;
        float staff;
    };
    const Case staff[] = {{61, 35.5f}, {60, 35.f}, {0, 0.f},    {1, 0.5f},  {2, 1.f},   {5, 3.f},
                          {11, 6.f},   {71, 41.f}, {-12, -7.f}, {-1, -1.f}, {-13, -1.f}};
    for (const Case& c : staff)
        EXPECT_FLOAT_EQ(StaffPosition(c.pitch), c.staff) << c.pitch;

    const int major[] = {0, 2, 4, 5, 7, 9, 11, 0};
    for (int d = 0; d < 8; ++d)
        EXPECT_EQ(MajorScaleSemitone(d), major[d]) << d;
    EXPECT_EQ(MajorScaleSemitone(-1), -1);
}

TEST(PitchClasses, CircleOfFourths)
{
    EXPECT_EQ(FourthsTonic(12, false), 0);
    EXPECT_EQ(FourthsTonic(-1, true), 0);
    const int fromE[] = {4, 9, 2, 7, 0, 5, 10, 3, 8, 1, 6, 11};
    for (int i = 0; i < 12; ++i)
    {
        EXPECT_EQ(FourthsTonic(i, false), fromE[i]);
        EXPECT_EQ(FourthsTonic(i, true), Mod12(fromE[i] + 3));
    }
}

TEST(PitchClasses, NamesAndTheNameTable)
{
    EXPECT_EQ(RootName(0), "C");
    EXPECT_EQ(RootName(10), "A#");
    EXPECT_EQ(RootName(12), "?");
    const char* suffixes[] = {"",     "7",    "maj7", "9",  "6",  "6-9", "add9", "sus2",
                              "sus4", "7sus", "m",    "m7", "m6", "dim", "aug",  "7b5"};
    for (int t = 0; t < kTrackChordTypes; ++t)
        EXPECT_EQ(ChordTypeSuffix(t), suffixes[t]) << t;
    EXPECT_EQ(ChordTypeSuffix(kChordMinorNinth), "m9");
    EXPECT_EQ(ChordTypeSuffix(17), "");
    EXPECT_EQ(ChordTypeSuffix(-1), "");

    BuildChordNameTable();
    EXPECT_EQ(kTrackChordNameCount, 192);
    EXPECT_EQ(TrackChordName(11, 15), "B7b5"); // 11 x 16 + 15, the last of the 192
    EXPECT_EQ(TrackChordName(0, 0), "C");
    EXPECT_EQ(TrackChordName(9, kChordMinorSeventh), "Am7");
    EXPECT_EQ(TrackChordName(2, kChordMinorNinth), "Dm9");
    for (int root = 0; root < 12; ++root)
        for (int t = 0; t < kTrackChordTypes; ++t)
            EXPECT_EQ(TrackChordName(root, t), RootName(root) + suffixes[t]);
    EXPECT_EQ(TrackChordName(4, 40), "E");
}

TEST(PitchClasses, RootGuessesWeighTheFirstClass)
{
    struct Case
    {
        std::vector<int> classes;
        int root;
    };
    // Over pitch classes: C major from C, from E (the third first) and from
    // G (the fifth hands its weight to C); A minor; F G B D led by F (the
    // first class ties with G and comes first); a lone fifth.
    const Case chromatic[] = {{{0, 4, 7}, 0},     {{4, 7, 0}, 0}, {{7, 0, 4}, 0}, {{9, 0, 4}, 9},
                              {{5, 7, 11, 2}, 5}, {{2, 9}, 2},    {{}, 0}};
    for (const Case& c : chromatic)
    {
        int weights[12];
        EXPECT_EQ(RootOfPitchClasses(int(c.classes.size()), c.classes.data(), weights), c.root);
    }
    // Over degrees: I from III, VII from VII V II IV, VI from VI I III.
    const Case degrees[] = {{{2, 4, 0}, 0}, {{6, 4, 1, 3}, 6}, {{5, 0, 2}, 5}};
    for (const Case& c : degrees)
    {
        int weights[7];
        EXPECT_EQ(RootOfDegrees(int(c.classes.size()), c.classes.data(), weights), c.root);
    }
}
