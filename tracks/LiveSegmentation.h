#pragma once

#include "tracks/LiveSegmentContext.h"
#include "tracks/LiveTrack.h"
#include "tracks/model/BestFirstSearch.h"

#include <algorithm>
#include <cstdint>

// Cuts the track's events into the cheapest sequence of segments of state
// type S (LiveGripState, LiveChordState) and numbers them into field of
// every event: the segments of the path count from 1 (the empty start
// segment is 0 and covers no event). A failed search (no segmentation, or
// the pool of poolNodes ran dry) changes nothing and gives false. Caller
// holds the track's list lock.
template <typename S>
bool SegmentLiveTrack(LiveTrack& track, int32_t TrackEvent::*field, int poolNodes = BestFirstSearch<S>::kPoolNodes)
{
    std::vector<TrackEvent>& events = track.Events();
    const LiveSegmentContext context(events, track.ChordPins());
    const int n = context.Count();
    BestFirstSearch<S> search(context, poolNodes);
    search.SetStartAndGoal(S::StartState(), S::GoalState(n));
    int status = BestFirstSearch<S>::Searching;
    while (status == BestFirstSearch<S>::Searching)
        status = search.Step();
    if (status != BestFirstSearch<S>::Succeeded)
        return false;
    int32_t number = 0;
    for (const SearchNode<S>* node = search.GetSolutionStart(); node != nullptr; node = node->child, ++number)
        for (int i = std::max(node->state.first, 0); i <= node->state.last && i < n; ++i)
            events[static_cast<size_t>(i)].*field = number;
    search.FreeSolution();
    return true;
}
