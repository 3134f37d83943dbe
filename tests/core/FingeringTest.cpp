/*
 * Checks how notes are marked on a grid of strings and cells and how those marks become left-hand
 * fingerings. Cell 0 stands for the open string and cells 1 to 4 for four neighbouring frets
 * starting at handPosition. PlaceFinger only marks, moving the hand down when the span allows it;
 * TryPlace also demands that the result can be fingered; Enumerate replaces marks with finger
 * numbers and lists the solutions in a fixed order. The helpers flatten a grid into short lists,
 * so the tables can state expected results compactly.
 */
#include "core/Fingering.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace
{
using Place = std::pair<int, int>; // string, fret

// (string, fret) of every used cell, strings 0 to 5, cells 0 to 4.
std::vector<Place> UsedPlaces(const Fingering& f)
{
    // Results come out by string and then by fret, so expected lists in the tables must be sorted
    // the same way. Cell 0 is reported as fret 0 whatever the hand position.
    std::vector<Place> places;
    for (int s = 0; s < Fingering::kStrings; ++s)
        for (int c = 0; c < Fingering::kCells; ++c)
            if (f.IsUsed(s, c))
                places.push_back({s, c == 0 ? 0 : f.FretOfCell(c)});
    return places;
}

// The finger on each marked fret cell, in grid order, then the barre finger.
std::vector<int> FingersOf(const Fingering& f)
{
    // Cell 0 is skipped because it holds the open-string value, not a finger. A barre with finger
    // 1 on two strings reads {1, 1, 1}; without a barre the last entry is 0, so an empty grid
    // gives {0}.
    std::vector<int> fingers;
    for (const auto& string : f.cells)
        for (int c = 1; c < Fingering::kCells; ++c)
            if (string[c] != Fingering::kEmpty)
                fingers.push_back(string[c]);
    fingers.push_back(f.barreFinger);
    return fingers;
}

// Uses PlaceFinger rather than TryPlace, so a test can build grids that no hand could finger or
// that have two notes on one string. EXPECT is needed here, as a fatal ASSERT works only in
// functions returning void.
Fingering Marked(const std::vector<Place>& places)
{
    Fingering f;
    for (const Place& p : places)
        EXPECT_TRUE(f.PlaceFinger(p.first, p.second)) << p.first << "/" << p.second;
    return f;
}
} // namespace

TEST(Fingering, StartsEmpty)
{
    const Fingering f;
    for (const auto& string : f.cells)
        for (uint8_t cell : string)
            EXPECT_EQ(cell, Fingering::kEmpty);
    EXPECT_EQ(f.handPosition, 0);
    EXPECT_EQ(f.barreCell, 0);
    EXPECT_EQ(f.barreFinger, 0);
    EXPECT_EQ(f.Surplus(), 0);
}

TEST(Fingering, PlaceFingerTable)
{
    struct Case
    {
        const char* what;
        std::vector<Place> before; // placed first, each must succeed
        Place place;
        bool placed;
        int hand;
        std::vector<Place> used;
    };
    // With the hand at 5 the window is frets 5 to 8, so 9 is refused. A lower fret pulls the hand
    // down to itself if the highest marked fret stays within four: 3 with 6 fits, 3 with 7 does
    // not. Open strings never affect the hand.
    const Case cases[] = {
        {"open string marks cell 0", {}, {2, 0}, true, 0, {{2, 0}}},
        {"open string keeps the hand", {{3, 5}}, {1, 0}, true, 5, {{1, 0}, {3, 5}}},
        {"first fret sets the hand", {}, {3, 5}, true, 5, {{3, 5}}},
        {"inside the window", {{3, 5}}, {4, 8}, true, 5, {{3, 5}, {4, 8}}},
        {"above the window", {{3, 5}}, {4, 9}, false, 5, {{3, 5}}},
        {"one fret below moves the hand", {{3, 5}}, {4, 4}, true, 4, {{3, 5}, {4, 4}}},
        {"three frets below moves the hand", {{3, 5}}, {4, 2}, true, 2, {{3, 5}, {4, 2}}},
        {"four frets below", {{3, 5}}, {4, 1}, false, 5, {{3, 5}}},
        {"span of five frets", {{3, 5}, {2, 7}}, {4, 3}, false, 5, {{2, 7}, {3, 5}}},
        {"span of four frets", {{3, 5}, {2, 6}}, {4, 3}, true, 3, {{2, 6}, {3, 5}, {4, 3}}},
        {"same cell again", {{3, 5}}, {3, 5}, true, 5, {{3, 5}}},
        {"second fret on one string", {{3, 5}}, {3, 7}, true, 5, {{3, 5}, {3, 7}}},
        {"no seventh string", {}, {6, 3}, false, 0, {}},
        {"fret beyond the hand byte", {}, {0, 128}, false, 0, {}},
    };
    for (const Case& c : cases)
    {
        Fingering f = Marked(c.before);
        // A refused placement must leave the whole object as it was, hand position included, so
        // the copy is compared at the end.
        const Fingering before = f;
        EXPECT_EQ(f.PlaceFinger(c.place.first, c.place.second), c.placed) << c.what;
        EXPECT_EQ(f.handPosition, c.hand) << c.what;
        EXPECT_EQ(UsedPlaces(f), c.used) << c.what;
        if (!c.placed)
        {
            EXPECT_EQ(f, before) << c.what;
        }
    }
}

TEST(Fingering, MovingTheHandShiftsTheBarre)
{
    // A barre at fret 5 (cell 1) stays at fret 5 when the hand moves to 3.
    Fingering f = Marked({{1, 5}, {4, 5}});
    std::vector<Fingering> all;
    f.Enumerate(all, false);
    // The first solution for two notes on one fret is finger 1 across both strings, which is what
    // gives this test a barre to move.
    Fingering barre = all.front();
    ASSERT_EQ(barre.barreFinger, 1);
    ASSERT_EQ(barre.barreCell, 1);
    ASSERT_TRUE(barre.PlaceFinger(0, 3));
    EXPECT_EQ(barre.handPosition, 3);
    // The hand drops two frets, so contents move up two cells: fret 5 was cell 1 at hand 5 and is
    // cell 3 at hand 3. barreCell has to shift along with the finger numbers.
    EXPECT_EQ(barre.barreCell, 3);
    EXPECT_EQ(barre.FretOfCell(barre.barreCell), 5);
    EXPECT_EQ(barre.cells[1][3], 1);
}

TEST(Fingering, TryPlaceRefusesConflictsOnAString)
{
    struct Case
    {
        const char* what;
        Place place;
        bool placed;
    };
    // String 2 open, string 3 at fret 5.
    const Case cases[] = {
        {"fretted note on the open string", {2, 3}, false},
        {"the open string again", {2, 0}, true},
        {"another fret on a fretted string", {3, 6}, false},
        {"open note on a fretted string", {3, 0}, false},
        {"the same fret again", {3, 5}, true},
        {"a free string", {4, 6}, true},
        {"a free string out of reach", {4, 9}, false},
    };
    for (const Case& c : cases)
    {
        // Built anew for each case, because a successful TryPlace changes the grid and would
        // influence the next one.
        Fingering f = Marked({{2, 0}, {3, 5}});
        EXPECT_EQ(f.TryPlace(c.place.first, c.place.second), c.placed) << c.what;
    }
}

TEST(Fingering, TryPlaceNeedsACompleteFingering)
{
    // Frets 5 to 8 take the four fingers; a second note at fret 5 needs
    // finger 1 across strings 0 to 5, which the open string 4 forbids.
    Fingering f;
    // TryPlace checks after each note, so every step on the way must have a fingering of its own,
    // not just the final set.
    for (const Place& p : std::vector<Place>{{0, 5}, {1, 6}, {2, 7}, {3, 8}, {4, 0}})
        ASSERT_TRUE(f.TryPlace(p.first, p.second)) << p.first;
    EXPECT_FALSE(f.TryPlace(5, 5));

    // Without the open string the barre holds.
    Fingering g;
    for (const Place& p : std::vector<Place>{{0, 5}, {1, 6}, {2, 7}, {3, 8}})
        ASSERT_TRUE(g.TryPlace(p.first, p.second)) << p.first;
    // Finger 1 lies across strings 0 to 5 at fret 5, while fingers 2 to 4 press higher frets on
    // strings 1 to 3, which a barre permits.
    EXPECT_TRUE(g.TryPlace(5, 5));
}

TEST(Fingering, EnumerateOrder)
{
    struct Case
    {
        const char* what;
        std::vector<Place> marks;
        std::vector<std::vector<int>> fingerings; // FingersOf of each result
    };
    // Solutions are ordered by finger number, read string by string, and a higher fret needs a
    // higher finger: two frets give the 6 pairs out of 4 fingers. Two notes on one fret may use
    // different fingers in either order (12 ways) or one finger as a barre (4 ways), 16 in total.
    // An open string between them rules out the barres and leaves 12.
    const Case cases[] = {
        {"no marks", {}, {{0}}},
        {"open strings only", {{0, 0}, {5, 0}}, {{0}}},
        {"one note", {{3, 5}}, {{1, 0}, {2, 0}, {3, 0}, {4, 0}}},
        {"two frets", {{0, 5}, {2, 7}}, {{1, 2, 0}, {1, 3, 0}, {1, 4, 0}, {2, 3, 0}, {2, 4, 0}, {3, 4, 0}}},
        {"one fret on two strings",
         {{1, 5}, {4, 5}},
         {{1, 1, 1},
          {1, 2, 0},
          {1, 3, 0},
          {1, 4, 0},
          {2, 1, 0},
          {2, 2, 2},
          {2, 3, 0},
          {2, 4, 0},
          {3, 1, 0},
          {3, 2, 0},
          {3, 3, 3},
          {3, 4, 0},
          {4, 1, 0},
          {4, 2, 0},
          {4, 3, 0},
          {4, 4, 4}}},
        {"no barre over an open string",
         {{1, 5}, {2, 0}, {4, 5}},
         {{1, 2, 0},
          {1, 3, 0},
          {1, 4, 0},
          {2, 1, 0},
          {2, 3, 0},
          {2, 4, 0},
          {3, 1, 0},
          {3, 2, 0},
          {3, 4, 0},
          {4, 1, 0},
          {4, 2, 0},
          {4, 3, 0}}},
        {"four frets", {{0, 5}, {1, 6}, {2, 7}, {3, 8}}, {{1, 2, 3, 4, 0}}},
        {"finger 4 across two strings", {{0, 5}, {1, 6}, {2, 7}, {3, 8}, {4, 8}}, {{1, 2, 3, 4, 4, 4}}},
        {"a barre over an open string needed", {{0, 5}, {1, 6}, {2, 7}, {3, 8}, {4, 0}, {5, 5}}, {}},
    };
    for (const Case& c : cases)
    {
        Fingering f = Marked(c.marks);
        std::vector<Fingering> all;
        EXPECT_EQ(f.Enumerate(all, false), int(c.fingerings.size())) << c.what;
        std::vector<std::vector<int>> fingers;
        for (const Fingering& r : all)
        {
            fingers.push_back(FingersOf(r));
            EXPECT_EQ(r.handPosition, f.handPosition) << c.what;
            EXPECT_EQ(UsedPlaces(r), UsedPlaces(f)) << c.what;
            // Fingers must never land in cell 0, whichever solution is chosen.
            for (const auto& string : r.cells)
                EXPECT_TRUE(string[0] == Fingering::kEmpty || string[0] == Fingering::kOpen) << c.what;
        }
        EXPECT_EQ(fingers, c.fingerings) << c.what;

        std::vector<Fingering> first;
        // With true, Enumerate stops at the first solution and returns at most 1. That solution
        // must equal the front of the full list, so both modes have to search in the same order.
        EXPECT_EQ(f.Enumerate(first, true), c.fingerings.empty() ? 0 : 1) << c.what;
        if (!all.empty())
        {
            ASSERT_EQ(first.size(), 1u) << c.what;
            EXPECT_EQ(first.front(), all.front()) << c.what;
        }
        EXPECT_EQ(f.HasCompleteFingering(), !c.fingerings.empty()) << c.what;
    }
}

TEST(Fingering, BarreCellAndFingerInTheResult)
{
    Fingering f = Marked({{1, 5}, {4, 5}, {2, 7}});
    std::vector<Fingering> all;
    f.Enumerate(all, false);
    ASSERT_FALSE(all.empty());
    // First: finger 1 across strings 1 and 4 at fret 5, finger 2 at fret 7.
    EXPECT_EQ(all.front().barreFinger, 1);
    EXPECT_EQ(all.front().barreCell, 1);
    // Fret 7 with the hand at 5 is cell 7 - 5 + 1 = 3.
    EXPECT_EQ(all.front().cells[2][3], 2);
    // The fret 7 note lies under the barre's strings but above its fret.
    EXPECT_EQ(FingersOf(all.front()), (std::vector<int>{1, 2, 1, 1}));
}

TEST(Fingering, EnumerateTurnsFingersBackIntoMarks)
{
    Fingering f = Marked({{1, 5}, {4, 5}, {2, 0}});
    std::vector<Fingering> all;
    f.Enumerate(all, false);
    ASSERT_GE(all.size(), 2u);
    // Starts from a finished solution instead of plain marks. Enumerate first resets its own grid,
    // turning finger numbers into kMarked and clearing the barre while open strings stay, so the
    // same list results whichever solution it is called on.
    Fingering again = all[1];
    std::vector<Fingering> second;
    again.Enumerate(second, false);
    EXPECT_EQ(second, all);
    EXPECT_EQ(again.cells[1][1], Fingering::kMarked);
    EXPECT_EQ(again.cells[2][0], Fingering::kOpen);
    EXPECT_EQ(again.barreCell, 0);
}

TEST(Fingering, Surplus)
{
    EXPECT_EQ(Marked({{1, 5}, {4, 5}, {2, 0}}).Surplus(), 0);
    // Surplus counts the notes beyond the first on a string. String 1 holds frets 5 and 6 and the
    // open note, two too many; string 2 has one note and adds nothing.
    EXPECT_EQ(Marked({{1, 5}, {1, 6}, {1, 0}, {2, 7}}).Surplus(), 2);
}
