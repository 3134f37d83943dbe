/*
 * Ranks the grips that FindGrips produces against a reference hand shape. Both searches run
 * FindGrips afresh and score its results with GripDistance: one keeps the single nearest grip, the
 * other re-sorts the whole list and uses the mean fretted fret as its last key. No state is kept
 * between calls.
 */
#include "core/GripQueries.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

int32_t GripDistance(const Grip& a, const Grip& b)
{
    int32_t sum = 0;
    for (int s = 0; s < kGripStrings; ++s)
    {
        const bool playedA = a.fret[s] != kGripNotPlayed;
        const bool playedB = b.fret[s] != kGripNotPlayed;
        // Frets 3 and 5 add 2; an open string against an unplayed one adds 1, not 0.
        if (playedA && playedB)
            sum += std::abs(int(a.fret[s]) - int(b.fret[s]));
        else if (playedA != playedB)
            sum += 1;
    }
    return sum;
}

bool FindNearestGrip(const StringTuning& tuning, Grip& out, const uint8_t* notes, int32_t noteCount,
                     const Grip& reference)
{
    std::vector<Grip> grips;
    FindGrips(tuning, notes, noteCount, grips);
    // A distance at this bound or above is never taken.
    constexpr int32_t kNeverTaken = 10000;
    int32_t best = kNeverTaken;
    const Grip* chosen = nullptr;
    for (const Grip& g : grips)
    {
        const int32_t distance = GripDistance(g, reference);
        // The strict comparison keeps the earliest grip on a tie: distances 3, 2, 2 choose the
        // second.
        if (distance < best)
        {
            best = distance;
            chosen = &g;
        }
    }
    // Copied out here because chosen points into the local list.
    out = chosen != nullptr ? *chosen : Grip();
    return chosen != nullptr;
}

namespace
{
// Mean of the fretted (played, not open) frets; 0 without one.
float MeanFrettedFret(const Grip& g)
{
    int sum = 0, count = 0;
    // Open strings would drag the mean down: frets 0, 3, 5 give 4, not 2.67.
    for (uint8_t f : g.fret)
        if (f != kGripNotPlayed && f != 0)
        {
            sum += f;
            ++count;
        }
    return count > 0 ? float(sum) / float(count) : 0.f;
}
} // namespace

void FindGripsAnywhere(const StringTuning& tuning, std::vector<Grip>& out, const uint8_t* pitches, int32_t count,
                       const Grip* reference, float meanReferenceFret)
{
    out.clear();
    FindGrips(tuning, pitches, count, out);
    if (reference == nullptr)
        return;
    struct Keyed
    {
        int32_t cost;
        int32_t distance;
        float meanGap;
        Grip grip;
    };
    // The keys are worked out once per grip, not at each comparison of the sort.
    std::vector<Keyed> keyed;
    keyed.reserve(out.size());
    for (const Grip& g : out)
        keyed.push_back(
            {GripCost(g), GripDistance(g, *reference), std::fabs(MeanFrettedFret(g) - meanReferenceFret), g});
    // Cost comes first, so the reference reorders grips only within one cost; stability settles
    // full ties.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.cost != b.cost)
            return a.cost < b.cost;
        if (a.distance != b.distance)
            return a.distance < b.distance;
        return a.meanGap < b.meanGap;
    });
    for (size_t i = 0; i < keyed.size(); ++i)
        out[i] = keyed[i].grip;
}
