#pragma once

#include <cstdint>

#include "core/NoteMask.h"
#include "core/StringTuning.h"
#include "recognition/HypothesisEvaluation.h"
#include "recognition/NoteHypothesis.h"
#include "recognition/SpectrumFrame.h"

struct TemporalTracking;

// Working tables of one hypothesis evaluation, reused from one evaluation to
// the next, and a count of the evaluations made.
struct HypothesisScratch
{
    HarmonicEnergyTables tables;
    int32_t evaluations = 0;
};

// State of the explain-away search, kept from hop to hop by the polyphonic
// recogniser: the hypotheses of the previous hop and the hop counter. Each hop
// the best hypotheses of the previous hop seed new ones (drop all, keep the
// notes that did not fade, slide a single note, add a candidate), each scored
// by the share of the hop's peak energy it explains on top of its seed's score.
class NonRealTimeFilter
{
public:
    static constexpr int kSeedAgeLimit = 2;
    static constexpr float kPeakFactor = 2.0f;
    static constexpr int kMaxSeeds = 6;

    NonRealTimeFilter(TemporalTracking* history, const StringTuning& tuning);
    virtual ~NonRealTimeFilter() = default;

    // Back to the state after construction: one empty hypothesis with score 1.
    void Reset();

    // One hop's search: replaces hypotheses with this hop's list and advances
    // hopCounter. The frame's onsetStrength must already be written.
    void Search(SpectrumFrame& frame, const NoteScore* extension, int extensionCount, const float* riseRatio,
                int maxNotes, float recentChange);

    // The still-valid records of old, best first, at most 6; their scores are
    // lowered by half the smallest of them (when positive). Returns how many.
    static int SelectSeeds(HypothesisList& old, SpectrumFrame& frame, int ageLimit, NoteHypothesis* seeds[kMaxSeeds]);

    // Applies the moves to one seed, adding what they yield to list.
    void ExpandSeed(HypothesisList& list, const NoteHypothesis& seed, NoteMask fadedNotes, const NoteScore* extension,
                    int extensionCount, int maxNotes, float recentChange);

    // Notes that fade in this hop: a rise ratio below 0.3, or a harmonic sum
    // below half that of a semitone neighbour.
    static NoteMask FadedNotes(const SpectrumFrame& frame, const float* riseRatio);

    // Every hypothesis keeps only the notes of keep; each kept note keeps its
    // age and its energy row.
    void RestrictHypotheses(NoteMask keep);

    // Hypotheses evaluated by the last search.
    int32_t GetLastEvaluations() const { return lastEvaluations; }

    TemporalTracking* history;
    HypothesisList hypotheses;
    int32_t hopCounter = 0;
    SpectrumFrame* frame = nullptr;
    StringTuning tuning;

private:
    HypothesisList next;
    HypothesisScratch scratch;
    int32_t lastEvaluations = 0;
};

// Fills a record's header and ages. seedAges (by note slot) may be null.
void InitHypothesis(NoteHypothesis& record, int32_t hopCounter, NoteMask previousMask, NoteMask mask, double score,
                    const uint8_t* seedAges);

// Builds, scores and stores one hypothesis with the given mask, grown from seed
// (whose mask is previousMask). reattackNote names a note to be treated as
// freshly struck (0: none).
void EvaluateHypothesis(HypothesisList& list, const TemporalTracking* history, int32_t hopCounter,
                        NoteMask previousMask, NoteMask mask, const NoteHypothesis& seed, SpectrumFrame& frame,
                        int reattackNote, HypothesisScratch& scratch);

// The monophonic recogniser's variant; returns the stored record or null.
NoteHypothesis* EvaluateMonoHypothesis(MonoHypothesisList& list, int32_t hopCounter, NoteMask previousMask,
                                       NoteMask mask, const NoteHypothesis& seed, SpectrumFrame& frame, bool noReattack,
                                       int reattackNote);

// Three consecutive rises of a note's root and compressed sums ending lag hops
// ago, the root sum by more than 10 % in all.
bool IsOnsetAtLag(const TemporalTracking& history, int note, int lag);
// IsOnsetAtLag at any lag from 0 to 13 hops.
bool HasRecentOnset(const TemporalTracking& history, int note);
