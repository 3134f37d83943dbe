#pragma once

#include "tracks/LiveSegmentContext.h"
#include "tracks/model/BestFirstSearch.h"

#include <cstdint>

// A state of the grip search: the segment of event indices [first, last]
// and the earliest and latest onset in it. A segment holds the notes struck
// together (at most 24 onsets within 100 ms); a path of segments costs
// 1 + span / 100 ms per segment, so the search prefers few, tight segments.
// The start (-2, -1) lies before the first event, the goal (n, n + 1) after
// the last; the step into the goal is very cheap, which ends the search as
// soon as a segment reaches the last event.
struct LiveGripState
{
    using Context = LiveSegmentContext;

    static constexpr int kMaxEvents = 24;
    static constexpr int kMaxSpanMs = 100;

    int32_t first = -2;
    int32_t last = -1;
    int32_t maxStart = 0;
    int32_t minStart = kEmptySegmentMinStart;

    static LiveGripState StartState() { return {}; }
    static LiveGripState GoalState(int eventCount) { return {eventCount, eventCount + 1, 0, kEmptySegmentMinStart}; }

    bool IsSameState(const LiveGripState& other) const { return first == other.first && last == other.last; }
    float GoalDistance(const LiveGripState& goal, const Context&) const { return SegmentGoalDistance(last, goal.last); }
    bool IsGoal(const LiveGripState&, const Context& context) const { return first == context.Count(); }
    // Every segment from last + 1 that grows one event at a time while it
    // stays within the limits; the empty segment after the list at its end.
    void Successors(BestFirstSearch<LiveGripState>& search) const;
    // From the successor's segment alone.
    float Cost(const LiveGripState& successor, const Context&) const;
};
