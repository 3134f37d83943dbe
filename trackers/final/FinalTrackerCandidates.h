#pragma once

#include "trackers/final/FinalTrackerPeaks.h"

#include <algorithm>
#include <atomic>

class DFTModule;

// Note candidates of the one-note note stage (FinalTrackerModule): a chain of
// harmonic peaks for every integer candidate note, per MIDI note the
// strongest chain that reaches the gate, and from those tables the one note
// the hop may sound. Runs inside the hop on the hop's thread; allocates
// nothing.

// A chain's peaks (the anchor never among them).
using OneNoteChain = FixedList<SpectralPeak, kOneNoteMediumPeaks>;

// What the stages of one hop share and what the owner reads. Per-note tables
// are indexed by MIDI note 0..127 (only 28..127 are ever written) and rebuilt
// every hop. Written only by the hop; the level indicator is also read by
// the owner's painting, as one atomic word.
struct FinalTrackerState
{
    static constexpr int kNotes = 128;

    float chainScore[kNotes] = {};
    float strength[kNotes] = {};  // sum of sqrt(peak heights) x sqrt(frequency)
    float frequency[kNotes] = {}; // refined fundamental in Hz
    std::atomic<float> levelIndicator{0.0f};
    OneNoteChain chainPeaks[kNotes]; // highest peak first

    void ClearHopTables()
    {
        std::fill(std::begin(chainScore), std::end(chainScore), 0.0f);
        std::fill(std::begin(strength), std::end(strength), 0.0f);
        std::fill(std::begin(frequency), std::end(frequency), 0.0f);
        for (OneNoteChain& chain : chainPeaks)
            chain.clear();
    }
};

struct ChainFit
{
    float frequency = 0.0f; // refined fundamental in Hz; 0 when nothing refined
    float strength = 0.0f;  // 0 unless frequency > 20 Hz
    float score = 0.0f;     // the chain's accumulated prominence; 0 for no chain
};

// One spectrum of the hop with its candidate list.
struct ChainSource
{
    const CandidatePeakList* peaks = nullptr; // ascending frequency, anchor first
    const float* spectrum = nullptr;          // the same window's spectrum
    double sampleRate = 0.0;
};

// The best chain of the list's peaks spaced one, two or three fundamentals
// f0 apart (+-3 % of f0 and 1 Hz), each link scored by the peak's level above
// the floor minus the level of the spectrum halfway back; the chain into
// chain (highest first) with its refined fundamental and strength.
ChainFit FitHarmonicChain(const DFTModule& frontEnd, const ChainSource& source, float f0, OneNoteChain& chain);

// How much of the spectrum's peak regions the notes (fractional MIDI, each
// rounded; at most 6, more gives 0) explain: per region the largest reading
// of a harmonic in it (harmonics up to about 3 kHz, at most 11), summed as
// square roots.
double NoteSetEnergy(const float* notes, int count, const float* spectrum, const PeakRegionMap& regions,
                     double sampleRate);

// The three spectra of the hop with their candidate lists.
struct CandidateSpectra
{
    const CandidatePeakLists* lists = nullptr;
    const float* longSpectrum = nullptr;
    const float* mediumSpectrum = nullptr;
    const float* shortSpectrum = nullptr;
    double sampleRate = 0.0;
};

// Fills the per-note tables (cleared first) from every integer note lowest..
// highest: the medium-window chain, replaced by a strictly better long-window
// chain, then (from note 41) by a strictly better short-window chain; a chain
// below the gate is dropped; the strongest chain lands on its refined note.
void ScanCandidateNotes(const DFTModule& frontEnd, const CandidateSpectra& spectra, int lowest, int highest, float gate,
                        FinalTrackerState& state);

// The hop's verdict on its strongest note.
struct NoteDecision
{
    int strongest = 0;      // MIDI note, 0 when the tables hold none
    float level = 0.0f;     // the strongest note's chain score
    double explained = 0.0; // explained share of the region energy total
    bool sounds = false;    // the note set is {strongest}
};

// The strongest note of the tables, the level indicator (written to state)
// and whether the note sounds: it needs more chain peaks than
// round(1500 / its frequency) limited to 2..4, and must explain at least a
// quarter of regionTotal.
NoteDecision DecideNote(const float* mediumSpectrum, const PeakRegionMap& mediumRegions, double regionTotal,
                        double sampleRate, FinalTrackerState& state);
