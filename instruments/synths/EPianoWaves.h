#pragma once

// The electric-piano engine's shared wave table: signed 16-bit mono samples of
// eleven recorded notes in three velocity layers (33 key-group entries, three
// per note: low, middle, high velocity; made by scripts/make-piano-waves.py
// and built into the program). Each entry sounds at its root note when stepped
// at 32,000 samples per second; a voice plays first..last - 1 and then loops
// the `loop` samples before `last`, reading `last` for its interpolation.
//
// Samples() decodes the built-in bytes on the first call and then, once, blends
// the 51 samples before the loop end of each of the first 28 entries into the
// samples one loop length earlier. That first call is thread-safe and happens
// in every engine's constructor, so the blend is done before any engine plays;
// afterwards the table is read-only and shared.

#include <cstdint>

struct EPianoKeyGroup
{
    int root;    // set on the first entry of each note only
    int highest; // likewise
    int first;
    int last;
    int loop;
};

namespace EPianoWaves
{
inline constexpr int kEntryCount = 33;
// The entries whose loop end is blended once.
inline constexpr int kBlendedEntries = 28;
inline constexpr int kSampleRate = 32000;
inline constexpr int kMinimumSize = 422409;

const EPianoKeyGroup& Entry(int index);
const int16_t* Samples();
int Size();
} // namespace EPianoWaves
