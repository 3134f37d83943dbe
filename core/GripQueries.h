#pragma once

#include "core/StringTuning.h"

#include <cstdint>
#include <vector>

// Grip searches with a reference: the grip nearest a given hand shape, and
// the whole grip set ordered with a reference in mind. Built on FindGrips;
// heap work, so not for the audio thread. Any other thread may call them.

// Over the six strings: 0 where neither grip plays the string, 1 where
// exactly one does, else the difference of the two frets. Symmetric.
int32_t GripDistance(const Grip& a, const Grip& b);

// Writes the first of the FindGrips grips (in their order) with the smallest
// GripDistance (a whole number of frets) to the reference; a distance of 10,000 or more is
// never taken. Without a grip every string is left unplayed and the result is
// false.
bool FindNearestGrip(const StringTuning& tuning, Grip& out, const uint8_t* notes, int32_t noteCount,
                     const Grip& reference);

// Replaces out with the FindGrips grips of the pitches, keeping FindGrips'
// cost order. Within one cost, when a reference (frets per string) is given,
// grips nearer the reference (GripDistance) come first, then those whose mean
// fretted fret lies nearer meanReferenceFret; equal ones keep FindGrips'
// order. No reference (null) gives FindGrips' order unchanged.
void FindGripsAnywhere(const StringTuning& tuning, std::vector<Grip>& out, const uint8_t* pitches, int32_t count,
                       const Grip* reference, float meanReferenceFret);
