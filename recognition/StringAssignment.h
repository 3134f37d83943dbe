#pragma once

#include <cstdint>

#include "core/NoteMask.h"

// Lays a set of simultaneous notes on the six strings of a standard-tuned
// guitar (open notes 40 45 50 55 59 64, string 0 lowest), one note per string
// in pitch order, at the smallest total fret cost. A note f frets above its
// open string costs f squared; a note below it costs (f - 6) squared, as if
// it lay |f| + 6 frets up.
struct StringAssignment
{
    static constexpr int kStrings = 6;
    static constexpr int kOpenNotes[kStrings] = {40, 45, 50, 55, 59, 64};

    explicit StringAssignment(int32_t* outputSlots) : strings(outputSlots) {}

    float cost = 3.4028235e38f; // best total cost found so far
    int32_t* strings;           // six slots: the note laid on string s, or -1
};

// Cost of one note on one string (-1 for an empty slot costs 0).
int StringCost(int note, int string);

// Fills the six slots of the assignment (and its cost) for the given notes.
// Of more than six notes only the six lowest are laid, one per string in
// order; the higher notes get no slot. Ties keep the arrangement tried first
// (string choices in descending lexicographic order).
void AssignNotesToStrings(StringAssignment& assignment, NoteMask notes);

// The same for a list of MIDI notes (any order; repeated notes count once).
// Notes outside 0..127 are ignored.
void AssignNotesToStrings(StringAssignment& assignment, const int32_t* notes, int count);
