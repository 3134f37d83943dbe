/*
 * Finds the cheapest layout by trying every placement that keeps the notes in pitch order across
 * the strings. Both entry points reduce their input to an ascending list without repeats, which
 * the recursive search relies on. Each cheaper layout is written straight into the caller's slots,
 * so the last one written is the result.
 */
#include "recognition/StringAssignment.h"

#include <algorithm>

constexpr int StringAssignment::kOpenNotes[StringAssignment::kStrings];

namespace
{
constexpr int kStrings = StringAssignment::kStrings;

struct Search
{
    const int* notes; // ascending
    int count;
    int chosen[kStrings];
    StringAssignment* assignment;

    // Strings for notes index.. in descending lexicographic order: each note
    // tries the highest string that leaves room for the notes above it first.
    void Place(int index, int lowestString, int costSoFar)
    {
        if (index == count)
        {
            const float total = static_cast<float>(costSoFar);
            // Costs are compared strictly, so a later layout of equal cost does not replace an
            // earlier one. All slots are cleared first because the previous best may have used
            // other strings.
            if (total < assignment->cost)
            {
                assignment->cost = total;
                for (int s = 0; s < kStrings; ++s)
                    assignment->strings[s] = -1;
                for (int i = 0; i < count; ++i)
                    assignment->strings[chosen[i]] = notes[i];
            }
            return;
        }
        // Leaves one string for each note still to come. Three notes start at strings 3, 4 and 5
        // at most, which gives 20 layouts in all.
        const int highest = kStrings - (count - index);
        for (int s = highest; s >= lowestString; --s)
        {
            chosen[index] = s;
            Place(index + 1, s + 1, costSoFar + StringCost(notes[index], s));
        }
    }
};

void Assign(StringAssignment& assignment, const int* ascending, int count)
{
    // Resets the cost so that a result left from an earlier call cannot beat the new layouts.
    assignment.cost = 3.4028235e38f;
    if (count == 0)
    {
        assignment.cost = 0.0f;
        std::fill(assignment.strings, assignment.strings + kStrings, -1);
        return;
    }
    Search search;
    search.notes = ascending;
    // With more notes than strings, the highest start string would be negative and no layout would
    // be reached.
    search.count = std::min(count, kStrings);
    search.assignment = &assignment;
    search.Place(0, 0, 0);
}
} // namespace

int StringCost(int note, int string)
{
    if (note == -1)
        return 0;
    const int f = note - StringAssignment::kOpenNotes[string];
    // Note 57 costs 2 x 2 = 4 on the string tuned to 55, but 8 x 8 = 64 on the one tuned to 59, so
    // unplayable positions are costly rather than forbidden.
    return f >= 0 ? f * f : (f - 6) * (f - 6);
}

void AssignNotesToStrings(StringAssignment& assignment, NoteMask notes)
{
    int ascending[64];
    int count = 0;
    for (NoteMask m = notes; m != 0; m = NoteMaskWithoutLowest(m))
        ascending[count++] = NoteMaskLowestNote(m);
    Assign(assignment, ascending, count);
}

void AssignNotesToStrings(StringAssignment& assignment, const int32_t* notes, int count)
{
    // Marking notes in a table and reading it upwards sorts them and removes repeats in one pass.
    bool present[128] = {};
    for (int i = 0; i < count; ++i)
        if (notes[i] >= 0 && notes[i] < 128)
            present[notes[i]] = true;
    int ascending[128];
    int k = 0;
    for (int n = 0; n < 128; ++n)
        if (present[n])
            ascending[k++] = n;
    Assign(assignment, ascending, k);
}
