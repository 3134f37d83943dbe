/*
 * Checks how a set of notes is laid on six strings, at most one note per string and in pitch
 * order. A note f semitones above the open string costs f squared, one below it costs (f - 6)
 * squared, and the cheapest total wins. Lay runs one assignment and copies out cost and slots;
 * fixed cases pin down single results and ties, and a search over all placements confirms the
 * minimum for random sets.
 */
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "recognition/StringAssignment.h"

namespace
{
struct Laid
{
    float cost;
    std::array<int32_t, 6> strings;
};

// The slots start at 99, so one that the assignment leaves unwritten shows up as neither a note
// nor -1. Notes pass through a bit mask, which drops their order and any duplicates.
Laid Lay(std::vector<int> notes)
{
    Laid laid;
    laid.strings.fill(99);
    StringAssignment assignment(laid.strings.data());
    NoteMask mask = 0;
    for (int n : notes)
        mask |= NoteMaskBit(n);
    AssignNotesToStrings(assignment, mask);
    laid.cost = assignment.cost;
    return laid;
}

// String number of a note in the slots, -1 when it has none.
int StringOf(const Laid& laid, int note)
{
    for (int s = 0; s < 6; ++s)
        if (laid.strings[(size_t)s] == note)
            return s;
    return -1;
}

struct Case
{
    std::vector<int> notes;
    std::vector<int> strings; // string of each note, in the order given
    float cost;
};
} // namespace

TEST(StringAssignment, CasesOfTheStringTable)
{
    // Note 62 costs 3 x 3 = 9 on string 4 but (-2 - 6) squared = 64 on string 5. For 50, 56, 57
    // strings 2, 3, 4 cost 0 + 1 + 64 and strings 1, 2, 3 cost 25 + 36 + 4, both 65.
    const Case cases[] = {
        {{60, 64}, {4, 5}, 1.0f}, {{62}, {4}, 9.0f},
        {{52}, {2}, 4.0f},        {{50, 56, 57}, {2, 3, 4}, 65.0f}, // ties (1,2,3), tried later
        {{38}, {0}, 64.0f},       {{40, 45, 50, 55, 59, 64}, {0, 1, 2, 3, 4, 5}, 0.0f},
        {{60}, {4}, 1.0f},        {{58}, {3}, 9.0f},
        {{76}, {5}, 144.0f},      {{39}, {0}, 49.0f},
    };
    for (const Case& c : cases)
    {
        const Laid laid = Lay(c.notes);
        EXPECT_EQ(laid.cost, c.cost) << c.notes[0];
        for (size_t i = 0; i < c.notes.size(); ++i)
            EXPECT_EQ(StringOf(laid, c.notes[i]), c.strings[i]) << c.notes[0] << " note " << c.notes[i];
        int used = 0;
        // Counts the filled slots, so a note laid twice or a leftover 99 fails too.
        for (int32_t s : laid.strings)
            used += s != -1;
        EXPECT_EQ(used, (int)c.notes.size());
    }
}

TEST(StringAssignment, EmptySetCostsNothingAndLeavesEveryStringFree)
{
    const Laid laid = Lay({});
    EXPECT_EQ(laid.cost, 0.0f);
    for (int32_t s : laid.strings)
        EXPECT_EQ(s, -1);
}

TEST(StringAssignment, OfSevenNotesTheHighestGetsNoString)
{
    const Laid laid = Lay({40, 45, 50, 55, 59, 64, 69});
    for (int s = 0; s < 6; ++s)
        EXPECT_EQ(laid.strings[(size_t)s], StringAssignment::kOpenNotes[s]);
    EXPECT_EQ(StringOf(laid, 69), -1);
    EXPECT_EQ(laid.cost, 0.0f);

    // The six lowest are laid in order even where that costs a lot.
    const Laid high = Lay({70, 71, 72, 73, 74, 75, 76, 77});
    for (int s = 0; s < 6; ++s)
        EXPECT_EQ(high.strings[(size_t)s], 70 + s);
    EXPECT_EQ(StringOf(high, 76), -1);
    EXPECT_EQ(StringOf(high, 77), -1);
}

TEST(StringAssignment, ListInputMatchesTheSet)
{
    int32_t slots[6];
    StringAssignment assignment(slots);
    // The second 64 and the out-of-range -3 and 200 are ignored. What remains costs 1 for note 60
    // on string 4 and 0 for the open string 5.
    const int32_t notes[] = {64, 60, 64, -3, 200};
    AssignNotesToStrings(assignment, notes, 5);
    EXPECT_EQ(assignment.cost, 1.0f);
    const int32_t expected[6] = {-1, -1, -1, -1, 60, 64};
    for (int s = 0; s < 6; ++s)
        EXPECT_EQ(slots[s], expected[s]);
}

// Against an independent enumeration of every subset of strings: the result is
// always an order-keeping placement with the smallest possible cost.
TEST(StringAssignment, CostIsTheMinimumOverEveryPlacement)
{
    std::mt19937 random(7);
    std::uniform_int_distribution<int> noteOf(28, 91), countOf(1, 6);
    for (int trial = 0; trial < 400; ++trial)
    {
        NoteMask mask = 0;
        const int k = countOf(random);
        // Drawing a note already in the set adds no bit, so the loop runs until k different notes
        // are in.
        while (NoteMaskCount(mask) < k)
            mask |= NoteMaskBit(noteOf(random));
        std::vector<int> notes;
        // Taking the lowest bit first yields the notes in rising order, which the placement below
        // relies on.
        for (NoteMask m = mask; m != 0; m = NoteMaskWithoutLowest(m))
            notes.push_back(NoteMaskLowestNote(m));

        int best = 1 << 30;
        for (int subset = 0; subset < 64; ++subset)
        {
            if (__builtin_popcount(subset) != k)
                continue;
            int cost = 0, i = 0;
            for (int s = 0; s < 6; ++s)
                if (subset & (1 << s))
                {
                    // The next higher note goes to the next chosen string: subset 0b110000 puts
                    // the lower of two notes on string 4 and the higher on string 5.
                    const int f = notes[(size_t)i++] - StringAssignment::kOpenNotes[s];
                    cost += f >= 0 ? f * f : (f - 6) * (f - 6);
                }
            best = std::min(best, cost);
        }

        const Laid laid = Lay(notes);
        EXPECT_EQ(laid.cost, (float)best);
        int previous = -1, recomputed = 0;
        for (int n : notes)
        {
            const int s = StringOf(laid, n);
            // Starting from -1, this also fails for a note that got no string.
            ASSERT_GT(s, previous) << "notes keep pitch order across strings";
            previous = s;
            // Priced again from the slots, so a correct cost beside a different placement is
            // caught.
            recomputed += StringCost(n, s);
        }
        EXPECT_EQ(recomputed, best);
    }
}
