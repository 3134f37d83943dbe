#pragma once

#include <cstdint>

#include "core/NoteMask.h"

struct SpectrumFrame;
class NonRealTimeFilter;

// The best-scoring hypothesis of the search (the first of equal ones): its
// mask, and its ages by MIDI note into ages[28..91].
void PickBestHypothesis(const NonRealTimeFilter& search, NoteMask& mask, uint8_t ages[92]);

// Raises holdOff of the notes of chosen that are not in previous (the lowest
// six) for which the spectrum does not yet look like a clean new note.
// singleStep: the set is one note, the previous one or a semitone from it.
void UpdateHoldOff(const NonRealTimeFilter& search, NoteMask chosen, NoteMask previous, int32_t holdOff[92],
                   bool singleStep);

// Share of the note's harmonics that sit on an unmasked peak shape of the
// sharpened spectrum (NaN for a note without harmonics).
float PeakShapeShare(const SpectrumFrame& frame, int note);

// Raises each peak region's level to the region amplitude of the set's unmasked
// harmonics (levels cleared by the caller). A set of more than six notes
// explains nothing.
void ExplainPeakRegions(const SpectrumFrame& frame, float levels[200], NoteMask set);

// How cleanly the set explains the peaks it touches against the regions around
// them: 0..1, 0 for an empty set.
float NoteClarity(const SpectrumFrame& frame, NoteMask set);

// Explained region levels over the sharpened peaks of those regions.
float ExplainedPeakRatio(const SpectrumFrame& frame, NoteMask set);

// Harmonics that are not dips against twice the unexplained dips (infinite or
// NaN when there is none).
float HarmonicDipRatio(const SpectrumFrame& frame, int note, NoteMask set);

// Distance in bins from bin to the nearest harmonic of the note; 1024 for none.
int32_t NearestHarmonicDistance(const SpectrumFrame& frame, int note, int bin);

// Whether harmonic h lies below factor times the smaller of its neighbours.
bool IsHarmonicDip(const SpectrumFrame& frame, int note, int h, float factor);

// Relative gain of the explained level when the note joins the set.
float ExplainedGain(const SpectrumFrame& frame, int note, NoteMask set);

// Two-sided peak envelope: every local rise holds its value, decaying by decay per bin.
void DecayingPeakEnvelope(const float* in, float* out, int n, float decay);

// The notes present in each of the hops newest output sets of a ring of sets
// (newest at index newest).
NoteMask EstablishedNotes(const NoteMask* ring, int newest, int length, int hops);

// Whether set is one note equal to reference or one semitone from it.
bool IsSingleStep(NoteMask set, NoteMask reference);

// New notes of chosen (the lowest six) with an onset of at least 0.5 are held
// floor(1 / onset + 0.5) - 1 hops more: one more hop at 0.5, none at 0.75.
void AdjustHoldOffForOnsets(NoteMask chosen, NoteMask previous, const float* onsetStrength, int32_t holdOff[92]);

// chosen without its held notes, unless it is a single step from lastOutput.
NoteMask RemoveHeldNotes(NoteMask chosen, NoteMask lastOutput, const int32_t holdOff[92]);

// The acceptance rule of a new output set: clarity^2 x sqrt(change) above
// 0.0204 when some recent output was not empty, else above 0.0272.
bool PassesAcceptance(float clarity, float change, bool recentOutput);
