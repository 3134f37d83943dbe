#pragma once

#include "core/Fingering.h"

#include <cstdint>

class Track;
template <typename S>
class BestFirstSearch;

// A state of the grip segmentation search: the segment of entries first to
// last (positions in the track the search reads) and the hand shape holding
// their notes. The search's context is the track, so searches over
// different tracks never share anything.
struct GripSearchState
{
    using Context = Track;

    // Segments never grow more than this many entries past the previous one
    // (plus trailing entries without notes).
    static constexpr int kMaxGrowth = 31;

    int32_t first = -1;
    int32_t last = -1;
    Fingering fingering;
    bool fresh = true; // no entry of two or more notes placed yet

    GripSearchState() = default;
    GripSearchState(int32_t first, int32_t last) : first(first), last(last) {}

    // The goal of a track of count entries: its last entry and the place
    // after it (the goal node numbers the last entry as a segment of its own).
    static GripSearchState GoalState(int32_t count) { return GripSearchState(count - 1, count); }

    // Equal segments; the fingering is not compared.
    bool IsSameState(const GripSearchState& other) const;
    float GoalDistance(const GripSearchState& goal, const Track& track) const;
    // The segment starts at or after the track's last entry.
    bool IsGoal(const GripSearchState& goal, const Track& track) const;
    // One segment after this one for every growing prefix of the following
    // entries one hand shape can hold; a two-entry segment with an empty
    // shape when not even the first entry fits.
    void Successors(BestFirstSearch<GripSearchState>& search) const;
    // 1 for a successor still fresh, else 1 + 0.5 x its shape's surplus.
    float Cost(const GripSearchState& successor, const Track& track) const;
};
