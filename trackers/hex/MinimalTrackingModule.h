#pragma once

#include "core/OndrelFrame.h"
#include "framework/OndrelModule.h"
#include "trackers/base/SpectralPeak.h"

#include <array>
#include <cstdint>

// The note-finding core of one string. Once per hop the derived class
// (MonoTrackingModule, DuoTrackingModule) computes a magnitude spectrum,
// picks its peaks and hands them to TrackPeaks, which
//   1. follows the peaks from hop to hop in 128 peak slots,
//   2. tries 148 trial notes from the open note -0.33 to +24.17 semitones in
//      sixths of a semitone, links the peaks into the best chain spaced by one
//      to three harmonics, refines the pitch from the chain and keeps the best
//      salience per MIDI note,
//   3. removes octave errors (when the octave check is on),
//   4. scores single notes and pairs with a bonus carried over from the hop
//      before and chooses at most two notes,
//   5. continues, moves or ends the voices of its own frame and starts one
//      voice for the first chosen note when no voice carries it.
// The spectrum is read only through SpectrumAt.
//
// An OndrelModule in form only (ModuleKind 9): its owner creates, prepares
// and calls it. Threads: everything runs on the owner's tracking thread (or
// inline on the audio thread), one call at a time; the owner sets the
// tracking parameters on that thread just before the hop. Nothing allocates
// after construction; voice ids come from the process-wide NextVoiceId.
class MinimalTrackingModule : public OndrelModule
{
public:
    static constexpr int kSlots = 128;
    // Peaks one hop takes: the chain table holds the sentinel and 50 peaks.
    static constexpr int kMaxPeaks = 50;
    static constexpr int kChainEntries = kMaxPeaks + 1;
    static constexpr int kNotes = 128;
    static constexpr int kLowestCandidateNote = 28;

    // A note set of the choice: one or two fractional MIDI notes (the better
    // ranked first), or none, with its score.
    struct NoteSet
    {
        float notes[2] = {0.0f, 0.0f};
        int32_t count = 0;
        float score = 0.0f;
        float Sum() const { return count == 0 ? 0.0f : count == 1 ? notes[0] : notes[0] + notes[1]; }
    };

    // Note sets ordered by the sum of their notes; two sets with equal sums
    // are one key (a later insert replaces the score and keeps the notes).
    class NoteSetMap
    {
    public:
        static constexpr int kCapacity = 16;
        void Clear() { size = 0; }
        void Insert(const NoteSet& set);
        int Size() const { return size; }
        NoteSet& operator[](int i) { return sets[static_cast<size_t>(i)]; }
        const NoteSet& operator[](int i) const { return sets[static_cast<size_t>(i)]; }

    private:
        std::array<NoteSet, kCapacity> sets{};
        int size = 0;
    };

    MinimalTrackingModule(ModuleAPI& api, int32_t openNote, int32_t maxNotes);
    ~MinimalTrackingModule() override;

    // strictness 0..2 sets the harmonic windows (3/4/5 Hz, ratio
    // 0.97/0.96/0.95) and the carry factor 0.5; other values leave them.
    void SetTrackingParameters(int32_t strictness, bool octaveCheck, float supportMargin, float harmonicGain,
                               double noiseFloorDb);

    // One hop: peaks strongest first (only the first 50 are used); of frame
    // only the frame period is read. Returns the module's own frame.
    OndrelFrame* TrackPeaks(const SpectralPeak* peaks, int count, const OndrelFrame& frame);

    // The derived class's interpolated magnitude at hz; 0 outside its spectrum.
    virtual float SpectrumAt(float hz) = 0;

    // Measures on the current spectrum.
    bool PassesLevelTest(float hz);
    float Salience(float hz, int harmonics, float penalty);
    float PairSalience(float fa, float fb, int harmonics, float penalty);
    float DissonantPairSalience(float fa, float fb, int harmonics, float penalty);
    // Harmonics 1..11 times the harmonic gain into records (when given);
    // returns sqrt(sum) x 200.
    float MeasureHarmonics(float hz, FramePartial* records);
    // (dB(m) - floor) / -floor, clipped to 0..1.
    float Level(float magnitude) const;

    // Written by the owner before every hop (0 off, 1 on).
    int32_t jitterRemoval = 0;

    int32_t OpenNote() const { return openNote; }
    const OndrelFrame& Frame() const { return frame; }
    // Peaks of the best chain per MIDI note: [0] last hop, [1] the hop before.
    int32_t SupportCount(int hopsBack, int note) const;
    float PeakEnergy() const { return peakEnergy; }
    float StrongestPeakMagnitude() const { return strongestPeakMagnitude; }
    float ChosenNote(int i) const { return chosenNotes[i]; }
    const NoteSetMap& CarriedScores() const { return carriedScores; }
    int32_t WindowTolerance() const { return windowTolerance; }
    float WindowRatio() const { return windowRatio; }
    bool OctaveCheck() const { return octaveCheck != 0; }
    float SupportMargin() const { return supportMargin; }
    float HarmonicGain() const { return harmonicGain; }
    float NoiseFloorDb() const { return noiseFloorDb; }
    // Slot i: (frequency, magnitude); active while the magnitude is above 0.
    const SpectralPeak& Slot(int i) const { return peakSlots[static_cast<size_t>(i)]; }
    // Best salience and frequency per note of the last hop, after the octave check.
    float BestSalience(int note) const { return bestSalience[static_cast<size_t>(note)]; }
    float BestFrequency(int note) const { return bestFrequency[static_cast<size_t>(note)]; }

    // The choice of a hop from its candidate map, with the carry-over (step
    // exposed for tests): adds the bonus to every candidate, picks the best
    // into chosenNotes and replaces the carried scores.
    void ChooseNotes(NoteSetMap& candidates);

protected:
    const int32_t openNote;
    const int32_t maxNotes;

private:
    struct ChainEntry
    {
        int32_t link = -1;
        float score = 0.0f;
    };

    void UpdateSlots(const SpectralPeak* peaks, int count);
    void SearchTrialNotes();
    // The refined pitch (Hz) of the best chain for the trial fundamental; 0
    // without one. chainLength receives the number of chain peaks.
    float ChainPitch(float f0, int& chainLength);
    void RemoveOctaveErrors();
    void BuildCandidates(NoteSetMap& candidates);
    void UpdateVoices(float durationInMs);
    void ContinueVoice(FrameVoice& voice, float pitch, float durationInMs);

    float noiseFloorDb = -78.0f;
    int32_t windowTolerance = 4;
    float windowRatio = 0.96f;
    float carryFactor = 0.5f;
    float supportMargin = 0.03f;
    uint8_t octaveCheck = 1;
    uint8_t plainPairScore = 0;
    float chosenNotes[2] = {0.0f, 0.0f};
    std::array<std::array<int32_t, kNotes>, 3> supportCounts{};
    float strongestPeakMagnitude = 0.0f;
    float peakEnergy = 0.0f;
    float harmonicGain = 1.0f;
    NoteSetMap carriedScores;
    std::array<SpectralPeak, kSlots> peakSlots{};
    OndrelFrame frame;

    // Per-hop scratch, kept as members so a hop never allocates.
    std::array<float, kNotes> bestSalience{};
    std::array<float, kNotes> bestFrequency{};
    std::array<SpectralPeak, kChainEntries> chainPeaks{};
    std::array<float, kChainEntries> chainLevels{};
    std::array<ChainEntry, kChainEntries> chain{};
    int chainPeakCount = 0;
    std::array<bool, kSlots> claimed{};
    std::array<SpectralPeak, kMaxPeaks> unmatched{};
};
