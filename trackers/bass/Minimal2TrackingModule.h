#pragma once

#include "core/OndrelFrame.h"
#include "framework/OndrelModule.h"
#include "trackers/bass/BassPeakList.h"

#include <array>
#include <atomic>
#include <cstdint>

// The note-finding core of the bass tracker. Once per 256-sample hop it gets
// three magnitude spectra of the same input (short, medium and long window,
// 512 bins each on an 8192-point grid: bin b lies at b x rate / 8192 Hz) and
// one peak list per spectrum (strongest first, at most 20 peaks). It forms
// one-, two- and three-note candidates in the three spectra, scores them by
// harmonic salience plus a continuity bonus from the hop before, chooses the
// best, and turns the chosen notes into the voices of its own note frame
// (matched voices are updated or re-attacked, voices whose harmonics are
// still present are continued, new notes start only once a harmonic chain
// confirms them).
//
// The spectra, their peak regions and the explained-energy bookkeeping come
// from the derived class (TrioTrackingModule) through six virtual operations.
// An OndrelModule in form only: its owner creates, prepares and calls it.
//
// Threads: TrackHop and everything below it run on the owner's tracking
// thread (or inline on the audio thread before threading is on), never on two
// threads at once. SetGate is written by the owner on that thread just before
// the hop. Nothing here allocates after construction; voice ids come from the
// process-wide NextVoiceId.
class Minimal2TrackingModule : public OndrelModule
{
public:
    static constexpr int kBins = 512;
    // Peak regions of a 512-bin spectrum: a region needs a rising and a
    // falling bin, so there are at most 255; the explained tables hold them
    // all.
    static constexpr int kRegions = 256;
    static constexpr int kMaxNotes = 3;
    // Silence, and per pass 3 single notes, 6 pairs and 10 triples.
    static constexpr int kMaxCandidates = 1 + 3 * 19;
    static constexpr int kMaxChain = 51;

    struct Candidate
    {
        int32_t kind = 0;                     // spectrum index 0, 1, 2 it was found in
        std::array<float, kMaxNotes> notes{}; // fractional MIDI notes in rank order
        int32_t count = 0;                    // 0 for the silence candidate
        float score = 0.0f;
    };

    struct ChainResult
    {
        float pitch = 0.0f;    // Hz, 0 without a chain
        float strength = 0.0f; // sqrt(pitch) x (chain score - 100), 0 for pitches up to 20 Hz
        int peaks = 0;         // chain length without the sentinel
    };

    Minimal2TrackingModule(ModuleAPI& api, int32_t instrumentKind, int32_t maxVoices);
    ~Minimal2TrackingModule() override;

    // One hop: spectra and peak lists as described above; of input only its
    // frame period is read. Returns the core's own frame.
    OndrelFrame* TrackHop(const float* spectrum1, const float* spectrum2, const float* spectrum3,
                          const BassPeakList& peaks1, const BassPeakList& peaks2, const BassPeakList& peaks3,
                          const OndrelFrame& input);

    // The acceptance gate of new notes (0..1; 0.5 until written).
    void SetGate(float value) { gate.exchange(value); }
    float GetGate() const { return gate.load(); }

    const OndrelFrame& Frame() const { return frame; }
    double SampleRate() const { return sampleRate; }
    // Last hop's choice and its candidates (scores already halved).
    const Candidate& Choice() const { return choice; }
    int StoredCandidateCount() const { return storedCount; }
    const Candidate& StoredCandidate(int i) const { return stored[static_cast<size_t>(i)]; }

    // Labels every bin of spectrum 2 with its peak-region index; returns the
    // number of regions.
    virtual int FindPeaks(int32_t labels[kBins]) = 0;
    // Raises the explained amplitude of each region one of the voice's 11
    // harmonics falls into to at least that harmonic's amplitude.
    virtual void MarkExplained(const FrameVoice& voice, const int32_t labels[kBins], float explained[kRegions]) = 0;
    // The voice's per-region harmonic amplitudes against the explained ones.
    virtual float ExplainedShare(const OndrelFrame& owner, const int32_t labels[kBins], const float explained[kRegions],
                                 const FrameVoice& voice) = 0;
    // Interpolated magnitudes of spectra 1, 2 and 3 at a frequency in Hz.
    virtual float SpectrumAt(float hz) = 0;
    virtual float SpectrumAt2(float hz) = 0;
    virtual float SpectrumAt3(float hz) = 0;

    // Building blocks, public for the tests -------------------------------
    // Magnitude to 0..1 above the -90 dB floor.
    float NormalisedLevel(float magnitude) const;
    // Interpolated reading of a 512-entry table at hz; 0 outside the bins.
    float ReadTable(const float* table, float hz) const;
    // Normalised level of SpectrumAt_k(hz), k = the current spectrum index.
    float LevelAt(float hz);
    // Interpolated reading of the level table of the current spectrum index.
    float LevelTableAt(float hz) const;
    // Sum over h = 1..steps of T(h f) - T((h - 0.5) f) on level table k.
    float Salience(int table, float f, int steps) const;
    // Joint salience of one to three notes (fractional MIDI): the merged
    // harmonic walk, first note first on ties; 0 when a fundamental is 0 or
    // two are closer than a ratio of 1.05.
    float NoteSetSalience(const float* notes, int count, int steps, float penalty);
    // Harmonic salience of a note set against the list's total level.
    float HarmonicShare(const float* notes, int count, const BassPeakList& list);
    // Dynamic programme over a frequency-sorted list that starts with the
    // sentinel (0 Hz, magnitude 100); at most kMaxChain entries are read.
    ChainResult HarmonicChain(const SpectralPeak* list, int count, float f0, float tolerance);
    // Whether a new note at f0 shows a harmonic chain strong enough for the gate
    // in one of the three spectra.
    bool ConfirmNote(float f0, const BassPeakList& peaks1, const BassPeakList& peaks2, const BassPeakList& peaks3);
    void SetSpectrumIndex(int index) { spectrumIndex = index; }

protected:
    // The engine rate; 44100 until the derived class prepares.
    double sampleRate = 44100.0;

private:
    struct Pass;
    struct HopInput
    {
        const BassPeakList* peaks[3] = {nullptr, nullptr, nullptr};
    };

    float SpectrumAtKind(int kind, float hz);
    void RunPass(const Pass& pass, const BassPeakList& peaks, float& runningMax);
    void OctaveTest(std::array<float, 128>& sal, std::array<float, 128>& freq) const;
    void AddCandidates(int kind, int maxNotes, const std::array<float, 128>& freq, const std::array<float, 128>& sal);
    void AddPairCandidate(int kind, float f1, float f2, float penalty);
    void AddTripleCandidate(int kind, float f1, float f2, float f3, float penalty);
    float TripleSalience(float f1, float f2, float f3, float penalty);
    // The merged harmonic walk over fundamentals in Hz; lastFirst takes the
    // later note's harmonic first on ties.
    float WalkSalience(const float* fundamentals, int count, int steps, float penalty, bool lastFirst);
    void Append(const Candidate& candidate);
    void ApplyContinuity();
    void Choose();

    // Voice assignment (Minimal2VoiceAssignment.cpp).
    void BuildFrame(const Candidate& chosen, float period, int voices);
    bool ContinueVoice(const Candidate& chosen, float period);
    float MeasurePartials(int spectrum, float hz, FramePartial partials[kFramePartialCount]);
    bool IsKept(int32_t id) const;
    void Keep(int32_t id);
    int SortedList(const BassPeakList& peaks, bool positiveOnly, SpectralPeak* out) const;

    const int32_t maxVoices;
    const float noiseFloorDb = -90.0f;
    std::atomic<float> gate{0.5f};
    OndrelFrame frame;
    std::array<Candidate, kMaxCandidates> candidates{};
    int candidateCount = 0;
    std::array<Candidate, kMaxCandidates> stored{};
    int storedCount = 0;
    Candidate choice;
    float levels[3][kBins] = {};
    int spectrumIndex = 0;
    HopInput hop;

    // Per-hop scratch of the voice assignment.
    int32_t labels[kBins] = {};
    float explained[kRegions] = {};
    std::array<int32_t, 2 * kMaxFrameVoices> kept{};
    int keptCount = 0;
    SpectralPeak longList[kMaxChain] = {};
    int longListCount = 0;
    SpectralPeak chain[kMaxChain] = {};
    int chainCount = 0;
};
