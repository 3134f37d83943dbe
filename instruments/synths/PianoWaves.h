#pragma once

// The piano engine's shared wave table: signed 16-bit mono samples of fifteen
// recorded notes (made by scripts/make-piano-waves.py, built into the program).
// Each key group sounds at its root note when stepped at 22,050 samples per
// second; a voice plays first..last and then loops the last `loop` samples,
// reading one sample past `last` for its interpolation.
//
// Samples() decodes the built-in bytes once, on the first call (thread-safe;
// engines call it from their constructor, off the audio thread); afterwards
// the table is read-only and shared by every engine.

#include <cstdint>

struct PianoKeyGroup
{
    int root;
    int highest; // the highest note the group plays (before the hardness shift)
    int first;
    int last;
    int loop;
};

namespace PianoWaves
{
inline constexpr int kGroupCount = 15;
inline constexpr int kSampleRate = 22050;
// Indices 0 to 586,344: the last group reads one sample past its end.
inline constexpr int kMinimumSize = 586345;

const PianoKeyGroup& Group(int index);
const int16_t* Samples();
// The number of samples Samples() holds (at least kMinimumSize).
int Size();
} // namespace PianoWaves
