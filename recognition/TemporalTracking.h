#pragma once

#include <cstdint>
#include <vector>

#include "recognition/NoteHistoryRing.h"

// One entry of the onset stage's scratch list.
struct RiseEntry
{
    float rise;
    int32_t note;
};

// Hop-to-hop per-note state shared by both guitar recognisers.
struct TemporalTracking
{
    static constexpr int kNoteSlots = 92; // indexed by MIDI note, 28..91 used

    NoteHistoryRing compressedSum; // sum of the compressed magnitudes at the note's harmonics
    NoteHistoryRing rootSum;       // sum of the square-root magnitudes
    NoteHistoryRing magnitudeSum;  // sum of the hop magnitudes
    NoteHistoryRing sharpenedSum;  // sum of the peak-sharpened spectrum
    NoteHistoryRing ridgeSum;      // sum of the harmonic ridge minima
    NoteHistoryRing onsetHistory;  // onset strengths

    int32_t shapeHold[kNoteSlots] = {};
    int32_t peakHold[kNoteSlots] = {};

    std::vector<RiseEntry> riseList; // scratch of the onset stage, emptied every hop

    TemporalTracking() { riseList.reserve(64); }
};
