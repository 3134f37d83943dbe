#pragma once

#include "core/NoteMask.h"
#include "tracks/LiveSegmentContext.h"
#include "tracks/model/BestFirstSearch.h"

#include <cstdint>

// A state of the chord search: the segment of event indices [first, last]
// made of whole group runs, the notes it sounds (removed events left out) and
// the earliest and latest onset in it. A segment grows run by run while one
// hand can finger all its notes, and stops before a pinned chord time. Each
// segment of a path pays 1 + 0.4 per note above six + a tiny share of its
// span; the start (-2, -1) and goal (n, n + 1) are empty segments.
struct LiveChordState
{
    using Context = LiveSegmentContext;

    int32_t first = -2;
    int32_t last = -1;
    NoteMask notes = 0;
    int32_t maxStart = 0;
    int32_t minStart = kEmptySegmentMinStart;

    static LiveChordState StartState() { return {}; }
    static LiveChordState GoalState(int eventCount)
    {
        return {eventCount, eventCount + 1, 0, 0, kEmptySegmentMinStart};
    }

    bool IsSameState(const LiveChordState& other) const { return first == other.first && last == other.last; }
    float GoalDistance(const LiveChordState& goal, const Context&) const
    {
        return SegmentGoalDistance(last, goal.last);
    }
    bool IsGoal(const LiveChordState&, const Context& context) const { return first == context.Count(); }
    // One segment per group run from last + 1 that keeps the notes playable;
    // the next event alone when even the first run does not; the empty goal
    // segment at the end of the list.
    void Successors(BestFirstSearch<LiveChordState>& search) const;
    // From this (the expanded) segment alone, whatever the successor.
    float Cost(const LiveChordState& successor, const Context&) const;
};
