#pragma once

#include "tracks/model/BestFirstSearch.h"

// Runs a track annotator's search to its end: from the state covering
// entries 0 and 1 to S::GoalState(count) (S has a constructor taking first
// and last). True on success; the solution path is then the search's to
// read and free.
template <typename S>
bool SearchTrackSegments(BestFirstSearch<S>& search, int count)
{
    search.SetStartAndGoal(S(0, 1), S::GoalState(count));
    while (search.Step() == BestFirstSearch<S>::Searching)
    {
    }
    return search.GetStatus() == BestFirstSearch<S>::Succeeded;
}
