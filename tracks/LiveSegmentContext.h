#pragma once

#include "core/StringTuning.h"
#include "tracks/TrackEvent.h"

#include <cstdint>
#include <map>
#include <vector>

// What the live track's segment searches read while they run: the event list,
// the chord pins and the standard tuning. Each annotation makes its own and
// hands it to its search, so searches on two threads share nothing.
struct LiveSegmentContext
{
    const std::vector<TrackEvent>& events;
    const std::map<int32_t, int32_t>& chordPins;
    StringTuning tuning;

    LiveSegmentContext(const std::vector<TrackEvent>& trackEvents, const std::map<int32_t, int32_t>& pins)
        : events(trackEvents), chordPins(pins)
    {
        tuning.SetStandard();
    }

    int Count() const { return static_cast<int>(events.size()); }
};

// A segment's range of onsets: an empty segment has maxStart 0 and minStart
// 9,999,999; the first event sets both to its start, later ones widen them.
constexpr int32_t kEmptySegmentMinStart = 9999999;

inline bool IsEmptyStartRange(int32_t maxStart, int32_t minStart)
{
    return minStart > maxStart;
}

inline void AddToStartRange(int32_t& maxStart, int32_t& minStart, int32_t start)
{
    if (IsEmptyStartRange(maxStart, minStart))
    {
        maxStart = start;
        minStart = start;
        return;
    }
    maxStart = start > maxStart ? start : maxStart;
    minStart = start < minStart ? start : minStart;
}

// The estimate both segment searches use: a sixth of the events left.
inline float SegmentGoalDistance(int32_t last, int32_t goalLast)
{
    return static_cast<float>(goalLast - last) / 6.0f;
}
