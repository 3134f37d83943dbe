#pragma once

#include <cstdint>

#include "core/NoteMask.h"
#include "recognition/SpectrumFrame.h"

// Spectral measurements that judge note sets against one hop's spectrum.

// Per-note tables filled by AttributeHarmonicEnergies: by MIDI note and
// harmonic number (column 0 unused), rows 28..91 written.
struct HarmonicEnergyTables
{
    int32_t ownedBins[SpectrumFrame::kNotes][SpectrumFrame::kHarmonics];
    float energy[SpectrumFrame::kNotes][SpectrumFrame::kHarmonics];
};

// Divides the spectrum among the notes of a set (its 6 highest notes): for each
// note the energy of harmonics 1..11, shared partials split by ownership of
// their peak regions and an envelope interpolated between owned harmonics.
void AttributeHarmonicEnergies(const SpectrumFrame& frame, NoteMask mask,
                               int32_t ownedBins[][SpectrumFrame::kHarmonics],
                               float energy[][SpectrumFrame::kHarmonics]);
inline void AttributeHarmonicEnergies(const SpectrumFrame& frame, NoteMask mask, HarmonicEnergyTables& tables)
{
    AttributeHarmonicEnergies(frame, mask, tables.ownedBins, tables.energy);
}

// Whether note belongs to a set together with the other notes (a mask without
// the note). Mode 0 is the normal test; mode 1 (re-attack check) has no quick
// acceptance, no onset requirement and never treats the note as an inner
// voice. Keeps the harmonicity result per note and role in frame.testCache.
bool ValidateNote(SpectrumFrame& frame, int note, NoteMask others, int mode);

// The harmonic structure test behind ValidateNote (use ValidateNote: it caches).
bool CheckHarmonicity(const SpectrumFrame& frame, int note, bool aboveAllOthers, bool innerVoice);

// Owner of every bin: 0 no note, a note number when only that note has a
// harmonic in the bin's peak region, -1 for several notes.
void BuildBinOwnerMap(const SpectrumFrame& frame, const int* notes, int count, int32_t owner[SpectrumFrame::kBins]);

// Peak height of the note's owned harmonics over the spectrum half way (and a
// third of the way) to the neighbouring harmonics; 10 for notes below 52.
float HarmonicProminence(const SpectrumFrame& frame, int note, const int32_t* owner);

// How far the note's harmonics rise above the region levels of the notes of
// above, relative to the highest of those levels; 1 when above is empty.
float RelativeExcess(const SpectrumFrame& frame, NoteMask above, int note);

// Sum of the note's harmonic amplitudes in bins no note owns (owner may be null).
float UnclaimedEnergy(const SpectrumFrame& frame, int note, const int32_t* owner);

// Relative gain of the explained region levels when the note joins the note
// interval semitones below it.
float EnergyAddedOverLower(const SpectrumFrame& frame, int note, int interval);

// Whether the note carries more unclaimed energy than its accepted semitone neighbours.
bool BeatsSemitoneNeighbours(const SpectrumFrame& frame, int note, NoteMask others);
