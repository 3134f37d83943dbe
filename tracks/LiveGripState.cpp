/*
 * Generates and prices the steps of the grip search, offering each allowed segment length after
 * last as a separate successor.
 */
#include "tracks/LiveGripState.h"

void LiveGripState::Successors(BestFirstSearch<LiveGripState>& search) const
{
    const std::vector<TrackEvent>& events = search.GetContext().events;
    const int n = static_cast<int>(events.size());
    if (last + 1 >= n)
    {
        search.AddSuccessor({last + 1, last + 2, 0, kEmptySegmentMinStart});
        return;
    }
    LiveGripState segment{last + 1, last, 0, kEmptySegmentMinStart};
    for (int i = last + 1; i < n && i - segment.first < kMaxEvents; ++i)
    {
        // Widened in copies, so an event that breaks the limit leaves the segment untouched. The
        // first event has span 0 and is accepted.
        int32_t maxStart = segment.maxStart;
        int32_t minStart = segment.minStart;
        AddToStartRange(maxStart, minStart, events[static_cast<size_t>(i)].start);
        if (maxStart - minStart > kMaxSpanMs)
            break;
        segment.last = i;
        segment.maxStart = maxStart;
        segment.minStart = minStart;
        search.AddSuccessor(segment);
    }
}

float LiveGripState::Cost(const LiveGripState& successor, const Context&) const
{
    // Two single-onset segments cost 2, while one segment spanning 50 ms costs 1.5, so joining
    // wins.
    return static_cast<float>(successor.maxStart - successor.minStart) / 100.0f + 1.0f;
}
