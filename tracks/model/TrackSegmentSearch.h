#pragma once

#include "tracks/model/BestFirstSearch.h"

// Runs a track annotator's search to its end: from the state covering
// entries 0 and 1 to the goal state covering entry count - 1 and the place
// after it (S has a constructor taking first and last). True on success;
// the solution path is then the search's to read and free.
template <typename S>
bool SearchTrackSegments(BestFirstSearch<S>& search, int count)
{
    search.SetStartAndGoal(S(0, 1), S(count - 1, count));
    while (search.Step() == BestFirstSearch<S>::Searching)
    {
    }
    return search.GetStatus() == BestFirstSearch<S>::Succeeded;
}
