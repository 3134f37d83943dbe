#pragma once

// Geometry of the keyboard module's on-screen piano, in fractions of the
// keyboard rectangle: m = 7 x octaves white keys side by side from a lowest
// key that is always a C; black keys after the white keys C, D, F, G and A.
// Plain functions of their arguments, callable from any thread.
namespace KeyboardLayout
{
constexpr int kMaxOctaves = 7;
constexpr float kBlackKeyHeight = 0.63f;
constexpr float kAspectPerOctave = 1.65f;

// Octaves a panel of that size shows: floor(width / height / 1.5 + 0.5),
// between 1 and 7.
int OctavesFor(float width, float height);

// The C the keyboard starts at for a frame whose lowest note is L: the C at
// or below L - 1, at least 24.
int LowestKeyFor(int lowestNote);

// Note of white key j (0..m-1): +2 semitones per white key, +1 from E to F
// and from B to C. -1 past note 119.
int WhiteKeyNote(int j, int lowestKey);

// Whether a black key follows white key j (positions 0, 1, 3, 4, 5 of the
// octave).
bool HasBlackKeyAfter(int j);

// Position of a whole note in white-key units from the left edge (semitones
// above the lowest key map within the octave to 0, 0.5, 1, 1.5, 2, 3, 3.5, 4,
// 4.5, 5, 5.5, 6), and of a fractional pitch, interpolated between the two
// whole notes around it.
float NotePosition(int note, int lowestKey);
float PitchPosition(float pitch, int lowestKey);

// The key under a point (x, y in fractions of the keyboard rectangle, y down
// from its top) of a keyboard of whiteKeys white keys: black keys are tested
// first over their pointer areas (x from (j + 0.5) / m, width 0.95 / m, the
// upper 63 %), then white keys (x from j / m, width 0.95 / m). Returns the
// note, or 0 when no key lies there; keyTop receives the point's height inside
// that key from its top (0 at the top, 1 at its bottom).
int KeyAt(float x, float y, int whiteKeys, int lowestKey, float& keyTop);
} // namespace KeyboardLayout
