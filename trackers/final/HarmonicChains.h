#pragma once

#include "trackers/final/SpectralMeasures.h"
#include "trackers/final/TrackerState.h"

class DFTModule;

// Harmonic chains and pitch candidates of the cello and violin note stage:
// for every candidate pitch (three per semitone) a chain of peaks spaced by one
// to four fundamentals, its refined fundamental, the strongest chain per MIDI
// note, and from those tables the two strongest notes with the partners that
// add the most to each. Runs inside the hop on the hop's thread; allocates
// nothing.

// A hop's peak list with what every chain trace reads of it, worked out once
// per hop: each peak's level above the noise floor, and the level of the
// valley halfway between every pair of peaks.
struct ChainPeakTable
{
    PeakList peaks; // ascending frequency, anchor first
    SpectrumView spectrum;
    float level[PeakList::kCapacity] = {};
    float valley[PeakList::kCapacity][PeakList::kCapacity] = {}; // [i][j], j < i

    void Build(const PickedPeaks& picked, int keep, const SpectrumView& view, const DFTModule& frontEnd);
};

struct ChainTrace
{
    float frequency = 0.0f; // refined fundamental in Hz, 0 when nothing refined
    float strength = 0.0f;  // sqrt(frequency) x score when frequency > 20 Hz
    float score = 0.0f;     // the chain's accumulated prominence
};

// The best chain of table's peaks for fundamental f0 (Hz) into chain, with
// its refined fundamental, strength and score.
ChainTrace TraceHarmonicChain(const ChainPeakTable& table, double f0, HarmonicChain& chain);

// A chain counts when, walked upward, its first peak at harmonic 1 of
// frequency comes before any at harmonic 8 or above, or at least two peaks
// lie at harmonics 3, 5 or 7 before that.
bool IsChainAccepted(const HarmonicChain& chain, float frequency);

// Each hop's three chain tables.
struct ChainTables
{
    ChainPeakTable longWindow, medium, shortWindow;
};

// Fills the per-note tables and chains of state from every candidate pitch
// lowest, lowest + 1/3, ... up to highest (the tables must be cleared first).
void ScanCandidatePitches(const ChainTables& tables, float lowest, float highest, TrackerState& state);

// count = chain peaks this hop + 0.5 x count, for every note.
void UpdateLeakyChainCounts(TrackerState& state);

// The notes the hypotheses are built from. Missing entries are 0.
struct CandidateSummary
{
    struct Note
    {
        float frequency = 0.0f;
        float value = 0.0f; // strength of a strong note, score of a partner
    };
    Note strongest, second;
    Note strongestPartners[2], secondPartners[2];
};

// The strongest and second-strongest note of the tables and the two partners
// of each among the integer notes lowest..highest.
CandidateSummary SummariseCandidates(const TrackerState& state, int lowest, int highest);

// Half the largest chain score of the tables.
float LevelIndicatorOf(const TrackerState& state);
