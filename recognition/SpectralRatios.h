#pragma once

struct SpectrumFrame;

// Measures that compare the harmonics of one note (MIDI 28..91) with the hop's
// spectrum at related positions. Pure functions of the frame. A measure with no
// ratios to take the median of returns 0.

// Fundamental position in bins from the highest present harmonic; 0 for none.
float EstimateFundamentalBin(const SpectrumFrame& frame, int note);

// Harmonics 3..11 against the spectrum a semitone below / above.
float LowerSemitoneRatio(const SpectrumFrame& frame, int note);
float UpperSemitoneRatio(const SpectrumFrame& frame, int note);

// Harmonics 1..11 against the spectrum one spacing below and above, the spacing
// being the fundamental of the note a fifth, an octave or a twelfth below.
float FifthBelowRatio(const SpectrumFrame& frame, int note);
float OctaveBelowRatio(const SpectrumFrame& frame, int note);
float TwelfthBelowRatio(const SpectrumFrame& frame, int note);

// 0 when the second and third harmonics dominate the odd ones, else 1.
float OddHarmonicGate(const SpectrumFrame& frame, int note);

// The note's harmonics over those of the notes an octave and a twelfth above;
// 1 for notes above 72.
float OctaveAboveRatio(const SpectrumFrame& frame, int note);
