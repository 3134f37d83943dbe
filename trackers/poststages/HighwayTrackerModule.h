#pragma once

#include "core/OndrelFrame.h"
#include "framework/OndrelModule.h"
#include "trackers/base/PeakRegionWalk.h"
#include "trackers/base/SpectralPeak.h"
#include "trackers/poststages/HighwayScoring.h"
#include "trackers/poststages/RetriggerTrackerModule2.h"

#include <array>
#include <cstdint>
#include <vector>

class DFTModule;
class Texture;

// The expressive post-stage of the guitar tracker: refines the polyphonic
// recogniser's frames hop by hop into voices that follow their measured
// fundamentals (bends and vibrato stay one note), start only on confirmed
// attacks, end when their harmonics fall silent or decay, and carry a guitar
// string index. Each hop it judges a few candidate voice lists (the notes as
// they are, plus a new note, without a note, with a note replaced) against the
// front end's three spectra (HighwayScoring.h) and keeps the best.
//
// Owned by the guitar tracker module, which prepares it and calls
// ProcessAudioFrame once per 256-sample hop right after the front end
// analysed that hop, on its analysis thread (never from two threads at
// once). A hop allocates nothing: every list is sized at construction.
class HighwayTrackerModule : public OndrelModule
{
public:
    static constexpr int kBins = 2048;
    static constexpr int kMediumHistory = 12;
    static constexpr int kLevelHistory = 9;
    static constexpr int kLevelBins = 256;
    static constexpr int kSimilarityRing = 100;

    HighwayTrackerModule(ModuleAPI& api, DFTModule* frontEnd, int maximumVoices);

    // Stores the rate here and in the retrigger stage; keeps all state.
    void Prepare(bool flag, int32_t sampleRate, int32_t blockSize) override;
    void BuildPanel(const std::string& displayName) override;
    OndrelFrame* ProcessNoteFrame(OndrelFrame* frame) override;
    // One hop: input is the recogniser's frame of the hop; only block's frame
    // count is read. Answers the post-stage's frame (valid until the next
    // call), or input itself while the front end has no spectra.
    OndrelFrame* ProcessAudioFrame(SignalBlock& block, OndrelFrame* input) override;

    // The front end's level-scale judgement of a new attack at f: one of the
    // first three partials above the noise floor and the loudness above 1.1 x
    // the note's decaying hold. Notes outside 0..127 are never attacks.
    bool IsNewAttack(float frequency) const;

    // Harmonic energy of f's 11 harmonics (bins rounded, those past bin 2047
    // left out) in the newest medium spectrum over that in one 11 hops older;
    // 1 when the older is below 1e-6.
    static float DecayRatio(const float* newest, const float* oldest, float frequency, double binsPerHz);
    // Gives every voice whose note lies on one of the six strings of
    // AssignNotesToStrings that string's index (the highest of several).
    static void AssignStrings(NoteList& voices);

    OndrelFrame& Output() { return outputFrame; }
    const OndrelFrame& Output() const { return outputFrame; }
    float Stability() const { return stability; }
    int PreviousResolution() const { return previousResolution; }
    const RetriggerTrackerModule2& Retrigger() const { return retrigger; }
    // The last hop's judging inputs (spectra, region maps, peak and support
    // lists, caches); valid until the next hop.
    const HighwayHop& LastHop() const { return hop; }
    // Candidate lists judged in the last hop (EvaluateHypothesis calls).
    int HypothesesEvaluated() const { return lastEvaluations; }
    // Start and replacement candidates tried in the last hop.
    int StartCandidatesTried() const { return lastStarts; }
    int ReplacementCandidatesTried() const { return lastReplacements; }
    // The last hop's start candidates (frequencies of the recogniser's young
    // voices, in its order) and the best score found (0 when none won).
    int StartCandidateCount() const { return candidateCount; }
    const float* StartCandidates() const { return candidates; }
    float BestScore() const { return lastBestScore; }

    float noteLoudnessHold[128] = {};
    double sampleRate = 0.0;
    Texture* displayTextures[2] = {nullptr, nullptr};

private:
    void UpdateStability(const float* shortSpectrum);
    void BuildPeakList(const float* spectrum, const float* confirm, int keep, std::vector<SpectralPeak>& out);
    void Consider(const NoteList& list, float score, int resolution, float& bestScore, int& bestResolution);
    void Search(const OndrelFrame& input, float& bestScore, int& bestResolution);
    void EndDecayedVoices();
    void UpdateLoudnessHold(const float* shortSpectrum);

    OndrelFrame outputFrame;
    DFTModule* frontEnd;
    RetriggerTrackerModule2 retrigger;
    OndrelFrame bestList;
    const int maximumVoices;

    std::array<std::array<int32_t, kBins>, 3> regionMaps{}; // short, medium, long
    float stability = 0.0f;
    std::array<float, kSimilarityRing> similarities{};
    int similarityIndex = 0;
    int previousResolution = 0;
    std::vector<float> mediumHistory; // kMediumHistory x kBins, a ring
    int mediumNewest = kMediumHistory - 1;
    std::vector<float> levelHistory; // kLevelHistory x kLevelBins, a ring
    int levelNewest = kLevelHistory - 1;
    bool firstHop = true;

    // Per-hop working lists, sized once.
    PeakRegionWalk regionWalk;
    std::vector<SpectralPeak> rawPeaks;
    std::array<std::vector<SpectralPeak>, 3> peakLists;             // short, medium, long
    std::array<std::vector<HarmonicSupportRecord>, 3> supportLists; // the same order
    std::array<PeakMatchCache, 3> caches;
    HighwayHop hop;
    int lastEvaluations = 0, lastStarts = 0, lastReplacements = 0;
    float candidates[8] = {};
    int candidateCount = 0;
    float lastBestScore = 0.0f;
};
