/*
 * Generates and prices candidate segments for the grip search. Successors grows one shape entry by
 * entry and offers each prefix that fits, so the search can weigh long segments against short ones
 * through Cost.
 */
#include "tracks/model/GripSearchState.h"

#include "tracks/model/BestFirstSearch.h"
#include "tracks/model/Track.h"

bool GripSearchState::IsSameState(const GripSearchState& other) const
{
    return first == other.first && last == other.last;
}

float GripSearchState::GoalDistance(const GripSearchState&, const Track&) const
{
    return 0.0f;
}

bool GripSearchState::IsGoal(const GripSearchState&, const Track& track) const
{
    // Testing first alone accepts (n - 1, n - 1) as well as GoalState's (n - 1, n).
    return first >= track.entries.size() - 1;
}

void GripSearchState::Successors(BestFirstSearch<GripSearchState>& search) const
{
    const Track& track = search.GetContext();
    const int n = track.entries.size();
    const int previous = last;
    GripSearchState work(previous + 1, previous);
    int added = 0;
    for (int k = previous + 1; k < n && work.last < previous + kMaxGrowth; k = work.last + 1)
    {
        if (!work.fingering.TryAddEntry(*track.entries[k], work.fresh))
            break;
        ++added;
        work.last = k;
        // Entries without notes join the segment before them: after entry 5, empty entries 6 and 7
        // extend it to 7 and the loop resumes at 8.
        while (work.last + 1 < n && track.entries[work.last + 1]->notes.isEmpty())
            ++work.last;
        search.AddSuccessor(work);
    }
    if (added == 0)
        search.AddSuccessor(GripSearchState(previous + 1, previous + 2));
}

float GripSearchState::Cost(const GripSearchState& successor, const Track&) const
{
    // A surplus of 2 costs 2, as much as two fresh segments.
    return successor.fresh ? 1.0f : 1.0f + 0.5f * float(successor.fingering.Surplus());
}
