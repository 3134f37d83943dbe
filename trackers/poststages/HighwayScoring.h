#pragma once

#include "core/OndrelFrame.h"
#include "trackers/base/SpectralPeak.h"

#include <array>
#include <cstdint>
#include <vector>

// The judge of the highway post-stage: scores candidate voice lists (the
// notes as they are, plus one new note, without one note, or with one note
// replaced) against the front end's short, medium and long spectra.
//
// EvaluateHypothesis picks the resolution by the number and age of the voices
// and the resolution that won the previous hop; ScoreHypothesis re-estimates
// every voice's fundamental from matched harmonic peaks at one resolution,
// rejects implausible lists and measures how much of the spectrum's peak
// structure the list explains; TryAddNotes builds and judges the lists that
// add one new note; HarmonicSupport says, per peak, how well the other peaks
// fit a harmonic series on it.
//
// All of it runs on the owner's analysis thread. Nothing here allocates: the
// caller gives every list and table, sized once (see HighwayHop).

constexpr int kHighwayMaxVoices = 8; // candidate lists hold at most 8 voices
constexpr int kHighwaySpectrumBins = 2048;
constexpr int kHighwayScoredRegions = 256;
constexpr float kHighwayNone = 99999.0f;

// Entry k (1..5): the best fit of the other peaks to the harmonic series of
// the fundamental peak frequency / k; entries 0 and 6..11 are 99999.
struct HarmonicSupportRecord
{
    float fit[12];
};

// The peaks matched to a voice's stored partials 1..5 at one resolution,
// built once per hop and voice id.
struct PeakMatchRecord
{
    int32_t voiceId = 0;
    float distance[12] = {};  // Hz from stored partial m to its peak; 99999 when none
    SpectralPeak matched[12]; // that peak; zero when none
};

// A fixed-capacity cache of PeakMatchRecords, emptied every hop.
struct PeakMatchCache
{
    static constexpr int kCapacity = 128;
    std::array<PeakMatchRecord, kCapacity> records;
    int count = 0;
};

// What ScoreHypothesis found for the voices of a list, in list order.
struct HypothesisResult
{
    float fundamental[kHighwayMaxVoices];
    SpectralPeak harmonics[kHighwayMaxVoices][12]; // index 1..11: the accepted peak
};

// One resolution's inputs of a hop.
struct HighwayResolution
{
    const float* spectrum = nullptr;                             // bins 0..2047 (the array may be longer)
    const int32_t* regionMap = nullptr;                          // peak-region index of bins 0..2047
    const std::vector<SpectralPeak>* peaks = nullptr;            // largest amplitude first
    const std::vector<HarmonicSupportRecord>* support = nullptr; // one per peak
    PeakMatchCache* cache = nullptr;
};

// Everything a judgement needs of one hop.
struct HighwayHop
{
    static constexpr int kShort = 0;
    static constexpr int kMedium = 1;
    static constexpr int kLong = 2;

    HighwayResolution resolutions[3]; // short, medium, long
    double binsPerHz = 0.0;           // 4096 / sample rate
    float hopMs = 0.0f;               // 256 / sample rate x 1000
    int previousResolution = 0;       // 0 short, 1 medium, 2 long
    float stability = 0.0f;

    // Counted for the owner's display and the benchmarks.
    int evaluations = 0;  // EvaluateHypothesis calls
    int scorings[3] = {}; // ScoreHypothesis calls per resolution
};

// max(x / y, y / x); the largest float when either is not above 0.
float RatioApart(float x, float y);

// One HarmonicSupportRecord per peak, in list order, into out (cleared first).
void HarmonicSupport(const std::vector<SpectralPeak>& peaks, std::vector<HarmonicSupportRecord>& out);

// Whether the sorted pitches fit the three lowest strings of a standard-tuned
// guitar (E below 44.67, A below 49.67, D below 54.67; a low note may push
// the ones above it up a string).
bool PlayableOnLowStrings(const NoteList& list);

// Score of the list at one resolution (code 3 short, 2 medium, 1 long); fills
// result. The list is not changed; 0 rejects it.
float ScoreHypothesis(const NoteList& list, const HighwayResolution& resolution, double binsPerHz, int code,
                      HypothesisResult& result);

// Judges the list (a copy the caller wants judged) and returns its score, 0
// when rejected; resolution receives the winner's (0 short, 1 medium, 2
// long). On a score above 0 the voices have been moved one hop forward:
// pitch, loudness, partials and brightness.
float EvaluateHypothesis(NoteList& list, HighwayHop& hop, int& resolution);

// Judges base plus each candidate frequency in turn (a voice of age 0) and
// keeps the best: returns its score (0 when none scored above 0), with its
// list in best and its resolution. Candidates at or above 1400 Hz, quieter
// than 1 or within 0.66 semitones of a voice of base add nothing.
float TryAddNotes(const NoteList& base, const float* candidates, int count, HighwayHop& hop, NoteList& best,
                  int& resolution);
