#include "core/GripQueries.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace
{
StringTuning StandardTuning()
{
    StringTuning t;
    t.SetStandard();
    return t;
}

// Frets from string 0 up; -1 for a string not played.
Grip GripOf(std::initializer_list<int> frets)
{
    Grip g;
    int s = 0;
    for (int f : frets)
        g.fret[s++] = uint8_t(f < 0 ? kGripNotPlayed : f);
    return g;
}

// The notes of a grip in standard tuning, string 0 up.
std::vector<uint8_t> NotesOf(const Grip& g)
{
    const StringTuning t = StandardTuning();
    std::vector<uint8_t> notes;
    for (int s = 0; s < kGripStrings; ++s)
        if (g.fret[s] != kGripNotPlayed)
            notes.push_back(t.NoteAt(uint8_t(s), g.fret[s]));
    return notes;
}
} // namespace

TEST(StringPositions, ListPositionsGivesEveryStringLowestFirst)
{
    const StringTuning t = StandardTuning();
    std::vector<StringPosition> out{{5, 5}};
    t.ListPositions(45, out);
    ASSERT_EQ(out.size(), 2u); // frets 0..22: strings 0 and 1 only
    EXPECT_EQ(out[0].string, 0);
    EXPECT_EQ(out[0].fret, 5);
    EXPECT_EQ(out[1].string, 1);
    EXPECT_EQ(out[1].fret, 0);

    // Fret 22 is the last place listed, fret 23 is not.
    t.ListPositions(62, out);
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(out[0].string, 0);
    EXPECT_EQ(out[0].fret, 22);
    t.ListPositions(63, out);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].string, 1);
    EXPECT_EQ(out[0].fret, 18);
    t.ListPositions(39, out);
    EXPECT_TRUE(out.empty());
}

TEST(StringPositions, HighestStringAndItsFret)
{
    StringTuning t = StandardTuning();
    struct Case
    {
        int pitch;
        int string;
        int fret;
    };
    const Case cases[] = {{39, 0, 0}, {20, 0, 0}, {40, 0, 0}, {44, 0, 4}, {45, 1, 0},
                          {58, 3, 3}, {63, 4, 4}, {64, 5, 0}, {80, 5, 16}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(t.HighestStringFor(c.pitch), c.string) << c.pitch;
        EXPECT_EQ(t.FretOnHighestString(c.pitch), c.fret) << c.pitch;
    }
    t.offset = -2; // open strings 38 43 48 53 57 62
    EXPECT_EQ(t.HighestStringFor(43), 1);
    EXPECT_EQ(t.FretOnHighestString(42), 4);
    EXPECT_EQ(t.HighestStringFor(37), 0);
    EXPECT_EQ(t.FretOnHighestString(37), 0);
}

TEST(GripDistance, PerStringTerms)
{
    EXPECT_EQ(GripDistance(GripOf({-1, 0, 2, 2, 2, 0}), GripOf({5, 7, 7, 6, 5, 5})), 25);
    EXPECT_EQ(GripDistance(GripOf({5, 7, 7, 6, 5, 5}), GripOf({-1, 0, 2, 2, 2, 0})), 25);
    EXPECT_EQ(GripDistance(GripOf({-1, 3, 2, 0, 1, 0}), Grip()), 5);
    EXPECT_EQ(GripDistance(GripOf({-1, 3, 2, 0, 1, 0}), GripOf({-1, 3, 2, 0, 1, 0})), 0);
}

TEST(FindNearestGrip, TakesTheFirstOfTheNearestInSearchOrder)
{
    const StringTuning t = StandardTuning();
    // The note 45: open A (cost 0) first, then the low E at fret 5.
    const uint8_t a[] = {45};
    Grip out;
    // Reference: the low E at fret 5: the second grip is at distance 0.
    ASSERT_TRUE(FindNearestGrip(t, out, a, 1, GripOf({5, -1, -1, -1, -1, -1})));
    EXPECT_EQ(out, GripOf({5, -1, -1, -1, -1, -1}));
    // Reference with nothing played: both grips are at distance 1; the
    // first in search order wins.
    ASSERT_TRUE(FindNearestGrip(t, out, a, 1, Grip()));
    EXPECT_EQ(out, GripOf({-1, 0, -1, -1, -1, -1}));

    // Against every reference of a brute force: the chosen grip is the first
    // of the FindGrips list with the smallest distance.
    const Grip references[] = {GripOf({-1, 3, 2, 0, 1, 0}), GripOf({8, 10, 10, 9, 8, 8}),
                               GripOf({-1, -1, 10, 12, 13, 12}), Grip()};
    const uint8_t c[] = {48, 52, 55, 60, 64};
    std::vector<Grip> all;
    FindGrips(t, c, 5, all);
    ASSERT_GT(all.size(), 3u);
    for (const Grip& r : references)
    {
        size_t best = 0;
        for (size_t i = 1; i < all.size(); ++i)
            if (GripDistance(all[i], r) < GripDistance(all[best], r))
                best = i;
        ASSERT_TRUE(FindNearestGrip(t, out, c, 5, r));
        EXPECT_EQ(out, all[best]);
    }
}

TEST(FindNearestGrip, NothingFoundLeavesEveryStringUnplayed)
{
    const StringTuning t = StandardTuning();
    Grip out = GripOf({1, 2, 3, 4, 5, 6});
    const uint8_t low[] = {30};
    EXPECT_FALSE(FindNearestGrip(t, out, low, 1, GripOf({0, 0, 0, 0, 0, 0})));
    EXPECT_EQ(out, Grip());
    out = GripOf({1, 2, 3, 4, 5, 6});
    const uint8_t seven[] = {40, 45, 50, 55, 59, 64, 69};
    EXPECT_FALSE(FindNearestGrip(t, out, seven, 7, Grip()));
    EXPECT_EQ(out, Grip());
    // No notes: the one grip with nothing played.
    out = GripOf({1, 2, 3, 4, 5, 6});
    EXPECT_TRUE(FindNearestGrip(t, out, nullptr, 0, Grip()));
    EXPECT_EQ(out, Grip());
}

TEST(FindGripsAnywhere, KeepsTheCostOrderAndPrefersTheReferenceWithinOneCost)
{
    const StringTuning t = StandardTuning();
    const std::vector<uint8_t> notes = NotesOf(GripOf({-1, 3, 2, 0, 1, 0}));
    std::vector<Grip> plain, anywhere{GripOf({1, 1, 1, 1, 1, 1})};
    FindGrips(t, notes.data(), int32_t(notes.size()), plain);
    FindGripsAnywhere(t, anywhere, notes.data(), int32_t(notes.size()), nullptr, 0.f);
    EXPECT_EQ(anywhere, plain); // no reference: FindGrips' order

    const uint8_t pair[] = {59, 60}; // x x x 5 0 x and x x x 4 1 x both cost 5
    std::vector<Grip> found;
    FindGrips(t, pair, 2, found);
    ASSERT_GE(found.size(), 2u);
    // A reference equal to a later grip of the same cost moves it forward.
    for (size_t i = 1; i < found.size(); ++i)
    {
        if (GripCost(found[i]) != GripCost(found[0]))
            continue;
        FindGripsAnywhere(t, anywhere, pair, 2, &found[i], 0.f);
        ASSERT_EQ(anywhere.size(), found.size());
        EXPECT_EQ(anywhere[0], found[i]);
        for (size_t k = 1; k < anywhere.size(); ++k)
            EXPECT_LE(GripCost(anywhere[k - 1]), GripCost(anywhere[k]));

        // A reference playing nothing is equally far from both (two strings
        // each): the mean fret decides, x x x 4 1 x (2.5) against x x x 5 0 x (5).
        const Grip nothing;
        FindGripsAnywhere(t, anywhere, pair, 2, &nothing, 2.f);
        EXPECT_EQ(anywhere[0], GripOf({-1, -1, -1, 4, 1, -1}));
        FindGripsAnywhere(t, anywhere, pair, 2, &nothing, 5.f);
        EXPECT_EQ(anywhere[0], GripOf({-1, -1, -1, 5, 0, -1}));
        return;
    }
    FAIL() << "no two grips of one cost";
}
