/*
 * Generates and prices the steps of the chord search. Successors extends a segment run by run from
 * the event after last and offers each length as its own successor, so the search decides where to
 * cut. Cost charges for the segment being left, not for the one entered.
 */
#include "tracks/LiveChordState.h"

#include <algorithm>

namespace
{
// Whether event b begins a run of its chord time that carries a chord pin.
bool StartsPinnedChordTime(const LiveSegmentContext& context, int b)
{
    const std::vector<TrackEvent>& events = context.events;
    const int32_t time = events[static_cast<size_t>(b)].chordTime;
    if (b > 0 && events[static_cast<size_t>(b - 1)].chordTime == time)
        return false;
    const auto pin = context.chordPins.find(time);
    // A negative pin value does not count as a pin.
    return pin != context.chordPins.end() && pin->second >= 0;
}
} // namespace

void LiveChordState::Successors(BestFirstSearch<LiveChordState>& search) const
{
    const LiveSegmentContext& context = search.GetContext();
    const std::vector<TrackEvent>& events = context.events;
    const int n = context.Count();
    if (last + 1 == n)
    {
        // IsGoal compares only first with the event count, so this segment ends the search
        // although its last differs from the goal's.
        search.AddSuccessor({n, n, 0, 0, kEmptySegmentMinStart});
        return;
    }

    LiveChordState segment{last + 1, last, 0, 0, kEmptySegmentMinStart};
    bool made = false;
    for (int b = last + 1; b < n;)
    {
        // The first run is exempt, or a segment could never begin at a pinned time.
        if (b != last + 1 && StartsPinnedChordTime(context, b))
            break;
        // A run can fail halfway through; this copy takes its notes and onsets back out.
        const LiveChordState before = segment;
        const int32_t group = events[static_cast<size_t>(b)].group;
        bool playable = true;
        int end = b;
        for (; end < n && events[static_cast<size_t>(end)].group == group; ++end)
        {
            const TrackEvent& e = events[static_cast<size_t>(end)];
            if (e.removed == 0)
            {
                segment.notes |= NoteMaskBit(e.note);
                if (!context.tuning.IsPlayable(segment.notes))
                {
                    playable = false;
                    break;
                }
            }
            AddToStartRange(segment.maxStart, segment.minStart, e.start);
        }
        if (!playable)
        {
            segment = before;
            break;
        }
        segment.last = end - 1;
        search.AddSuccessor(segment);
        made = true;
        b = end;
    }

    // Splitting an unplayable first run lets the search go on; a single unplayable note that is
    // not removed yields no successor.
    if (!made && last + 1 < n)
    {
        const TrackEvent& e = events[static_cast<size_t>(last + 1)];
        LiveChordState alone{last + 1, last + 1, 0, 0, kEmptySegmentMinStart};
        if (e.removed == 0)
            alone.notes = NoteMaskBit(e.note);
        AddToStartRange(alone.maxStart, alone.minStart, e.start);
        if (e.removed != 0 || context.tuning.IsPlayable(alone.notes))
            search.AddSuccessor(alone);
    }
}

float LiveChordState::Cost(const LiveChordState&, const Context&) const
{
    // Eight notes spanning 50 ms cost 1 + 2 / 2.5 + 50 / 50000 = 1.801.
    const int extraNotes = std::max(0, NoteMaskCount(notes) - 6);
    return 1.0f + static_cast<float>(extraNotes) / 2.5f + static_cast<float>(maxStart - minStart) / 50000.0f;
}
