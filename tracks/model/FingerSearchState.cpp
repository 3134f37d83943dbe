/*
 * Supplies the states and step costs for choosing fingerings segment by segment. Successors merges
 * the next run of equal gripIndex into one shape and offers each enumerated fingering as a state.
 * Cost then prices the move with FingeringTransitionCost, which compares the two hands through
 * FingerPlaces. The step past the last entry is free and ends the path.
 */
#include "tracks/model/FingerSearchState.h"

#include "tracks/model/BestFirstSearch.h"
#include "tracks/model/Track.h"

#include <cmath>
#include <vector>

namespace
{
// Fret and string of each finger 1-4 (index 0 unused); -1 when not used.
struct FingerPlaces
{
    float fret[Fingering::kFingers + 1];
    float string[Fingering::kFingers + 1];

    explicit FingerPlaces(const Fingering& x)
    {
        for (int f = 0; f <= Fingering::kFingers; ++f)
            fret[f] = string[f] = -1.0f;
        for (int s = 0; s < Fingering::kStrings; ++s)
            for (int c = 0; c < Fingering::kCells; ++c)
            {
                // A finger holding several cells, as in a barre, keeps the last one visited, which
                // is on its highest string index.
                const int f = x.cells[s][c];
                if (f >= 1 && f <= Fingering::kFingers)
                {
                    fret[f] = float(x.FretOfCell(c));
                    string[f] = float(s);
                }
            }
    }

    // The fret under the first finger, from the lowest finger in use; -10
    // without fingers.
    float HandBase() const
    {
        // Finger 2 at fret 7 with finger 1 unused gives base 6. Unused fingers hold -1 and so fail
        // the test.
        for (int f = 1; f <= Fingering::kFingers; ++f)
            if (fret[f] - float(f - 1) > 0.0f)
                return fret[f] - float(f - 1);
        return -10.0f;
    }
};

// The fret a fingering's barre lies on.
float BarreFret(const Fingering& x)
{
    return float(x.FretOfCell(x.barreCell));
}

// 1 when the barre of one fingering falls on the other's same finger, else 2.
float BarreAgainstFinger(const Fingering& withBarre, const FingerPlaces& other)
{
    const float t = BarreFret(withBarre) - other.fret[withBarre.barreFinger];
    return std::fabs(t) <= 0.1f ? 1.0f : 2.0f;
}
} // namespace

float FingeringTransitionCost(const Fingering& a, const Fingering& b)
{
    const FingerPlaces pa(a), pb(b);
    // A hand without fingers has base -10, so against a fingered hand the shift term is capped at
    // 1.1. Without barres, one finger moving from fret 5 to 6 on its string costs 1.1 + 4 x 2 =
    // 9.1.
    const float d = std::fabs(pa.HandBase() - pb.HandBase());
    float cost = d > 1.0f ? 1.1f : d + 0.1f;
    for (int f = 1; f <= Fingering::kFingers; ++f)
    {
        if (pa.fret[f] < 0.0f || pb.fret[f] < 0.0f || std::fabs(pa.fret[f] - pb.fret[f]) >= 0.1f ||
            std::fabs(pa.string[f] - pb.string[f]) >= 0.1f)
            cost += 2.0f;
    }
    // Without any barre nothing is added. With two barres the hand bases they imply are compared:
    // position 5, cell 1, finger 1 and position 5, cell 3, finger 3 both give 5 and add nothing.
    if (a.barreCell == 0)
    {
        if (b.barreFinger != 0)
            cost += BarreAgainstFinger(b, pa);
    }
    else if (b.barreCell == 0)
        cost += BarreAgainstFinger(a, pb);
    else if (a.handPosition + a.barreCell - a.barreFinger != b.handPosition + b.barreCell - b.barreFinger)
        cost += a.barreFinger == b.barreFinger ? 1.0f : 2.0f;
    return cost;
}

bool FingerSearchState::IsSameState(const FingerSearchState& other) const
{
    return first == other.first && last == other.last && option == other.option;
}

// Zero cannot overestimate the remaining cost, since transition costs are not negative.
float FingerSearchState::GoalDistance(const FingerSearchState&, const Track&) const
{
    return 0.0f;
}

bool FingerSearchState::IsGoal(const FingerSearchState&, const Track& track) const
{
    return first >= track.entries.size();
}

void FingerSearchState::Successors(BestFirstSearch<FingerSearchState>& search) const
{
    const Track& track = search.GetContext();
    const int n = track.entries.size();
    const int next = last + 1;
    if (next >= n)
    {
        // This state starts at n, which is what IsGoal tests.
        search.AddSuccessor(FingerSearchState(next, next + 1));
        return;
    }
    const uint8_t segment = track.entries[next]->gripIndex;
    Fingering shape;
    int k = next;
    for (; k < n && track.entries[k]->gripIndex == segment; ++k)
        shape.PlaceEntry(*track.entries[k]);
    std::vector<Fingering> options;
    shape.Enumerate(options, false);
    FingerSearchState state(next, k - 1);
    for (const Fingering& option : options)
    {
        state.fingering = option;
        search.AddSuccessor(state);
        // The number tells apart states of the same segment, since IsSameState does not compare
        // fingerings.
        ++state.option;
    }
}

float FingerSearchState::Cost(const FingerSearchState& successor, const Track& track) const
{
    if (successor.first >= track.entries.size())
        return 0.0f;
    return FingeringTransitionCost(fingering, successor.fingering);
}
