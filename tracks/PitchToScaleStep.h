#pragma once

#include <cstdint>

// The scale the loop displays place notes on: a root (kept, not used by the
// mapping) and seven degrees as pitch classes 0..11, the major scale by
// default.
struct DisplayScale
{
    int32_t root = 0;
    uint8_t degrees[7] = {0, 2, 4, 5, 7, 9, 11};
};

// A fractional MIDI pitch as a fractional step of the scale: each octave is
// seven steps (note 60 is step 35 of the major scale), and a pitch between
// two scale notes lies between their steps in proportion (61 gives 35.5,
// 61.4 gives 35.7). The scale notes around x are found from the nearest note
// n: n and the scale note above it, or the scale note below n and n + 1,
// depending on whether x lies above or below n and whether n is in the scale.
// A note the mapping lands on outside the scale counts as step -1. Pure.
float PitchToScaleStep(const DisplayScale& scale, float x);

// The pitch class 0..11 of a fractional pitch rounded to the nearest note
// (pitches far beyond MIDI's range are first limited to +-1,000,000). Pure.
int RoundedPitchClass(float pitch);
