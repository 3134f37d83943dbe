#pragma once

#include "core/Fingering.h"

#include <cstdint>

class Track;
template <typename S>
class BestFirstSearch;

// How far the hand moves from fingering a to fingering b: the shift of the
// hand's base fret (0.1 when it stays, + 1 per fret up to 1.1), 2 for every
// finger unused in either or placed on another fret or string, and 1 or 2
// when a barre appears, goes or changes. Symmetric in the fingers, not in the
// barre terms. Two equal one-finger fingerings cost 6.1; two empty ones 8.1.
float FingeringTransitionCost(const Fingering& a, const Fingering& b);

// A state of the finger search: one complete fingering (number option in
// Fingering::Enumerate's order) of the grip segment first to last of the
// track the search reads as its context.
struct FingerSearchState
{
    using Context = Track;

    int32_t first = -1;
    int32_t last = -1;
    Fingering fingering;
    int32_t option = 0;

    FingerSearchState() = default;
    FingerSearchState(int32_t first, int32_t last) : first(first), last(last) {}

    // The goal of a track of count entries: the empty segment after its end,
    // so that the last segment is chosen like every other one.
    static FingerSearchState GoalState(int32_t count) { return FingerSearchState(count, count + 1); }

    // Equal segment and option.
    bool IsSameState(const FingerSearchState& other) const;
    float GoalDistance(const FingerSearchState& goal, const Track& track) const;
    // The segment starts after the track's last entry.
    bool IsGoal(const FingerSearchState& goal, const Track& track) const;
    // Every complete fingering of the next grip segment (the entries after
    // this one's last with the gripIndex of the first of them, each entry
    // placed while a complete fingering remains), in enumeration order; past
    // the end one empty state after the end.
    void Successors(BestFirstSearch<FingerSearchState>& search) const;
    // FingeringTransitionCost from this fingering to the successor's; 0 into
    // the state after the end, so a path costs its real transitions only.
    float Cost(const FingerSearchState& successor, const Track& track) const;
};
