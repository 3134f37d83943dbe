#pragma once

struct SpectrumFrame;

// Per-note harmonic tables from the salience pass: harmonicBin for every note,
// and harmonicAmp, cappedAmp and regionAmp for the notes with positive salience.
void BuildHarmonicTables(SpectrumFrame& frame);

// noteEnergy, the candidate list (all notes 28..91 by energy, highest first),
// firstValidNote and the accepted list (at most 11 candidates whose weighted
// score reaches the threshold and that pass IsValidCandidate).
void ChooseCandidates(SpectrumFrame& frame, float threshold);

// harmonicSum: sharpened spectrum summed over harmonics 1..11 of each note.
void ComputeHarmonicSums(SpectrumFrame& frame);

// Whether a note's harmonics stand out of the envelope and its spectrum is not
// better explained by a note a fifth, octave or twelfth below or an octave above.
bool IsValidCandidate(const SpectrumFrame& frame, int note);

// Acceptance weight of a note: 0.7 at E2 (40) rising to 1.0 at 87.
double CandidateNoteWeight(int note);

// Number of harmonics below 5 kHz, at most 11.
int CandidateHarmonicCount(int note);
