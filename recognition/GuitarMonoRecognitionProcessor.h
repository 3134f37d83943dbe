#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/NoteMask.h"
#include "recognition/GuitarSpectrumProcessor.h"
#include "recognition/HypothesisEvaluation.h"
#include "recognition/MonophonicFilter.h"
#include "recognition/NoteHistoryRing.h"
#include "recognition/RecognitionProcessor.h"
#include "recognition/SpectrumFrame.h"
#include "recognition/TemporalTracking.h"

// The monophonic guitar recogniser: follows one played note at a time through
// bends, re-attacks and semitone steps. It runs the shared spectrum front end
// with a shorter window, scores onsets from its own per-note histories and
// keeps a short hypothesis history of its own. The object is large (about
// half a megabyte with its working storage): create it on the heap.
class GuitarMonoRecognitionProcessor : public TemporalTracking, public RecognitionProcessor
{
public:
    static constexpr int kWindowBase = 1152;
    static constexpr float kDefaultInputGain = 0.33f;
    static constexpr float kDefaultGate = 0.15f;
    static constexpr float kSharpenExponent = 18.0f;
    static constexpr float kLevelDecay = 0.98f;
    static constexpr int kRiseLag = 11;
    static constexpr int kOnsetHoldHops = 11;

    GuitarMonoRecognitionProcessor(int instrumentKind, int sampleRate);
    ~GuitarMonoRecognitionProcessor() override;

    bool Process(const float* samples, int count, int ignored, OndrelFrame* out, HopReport* report) override;

    float GetNoteLevel(int note) override { return (note >= 0 && note < 128) ? noteLevel[note] : 0.0f; }
    float GetMeterLevel() override { return meterLevel; }
    float GetGate() override { return gate.load(std::memory_order_relaxed); }
    void SetGate(float g) override { gate.store(g, std::memory_order_relaxed); }
    float GetTriggerLevel() override { return triggerLevel.load(std::memory_order_relaxed); }

    // The hop step: pushes the samples into the front end and, when a hop is
    // complete, writes its 1024 magnitudes (twice: this recogniser has one
    // spectrum processor) and bin widths. False while no hop completed.
    virtual bool ComputeSpectrum(const float* samples, int count, float* magnitudes, float* secondMagnitudes,
                                 double& binWidth, double& secondBinWidth);
    // The open strings with the given lowest note: lowest, 45, 50, 55, 59, 64.
    virtual void GetOpenStrings(int lowest, std::vector<int>& out);
    // A per-note weight that no stage reads (0.7 below note 40 rising to 1 at 87).
    virtual void SetNoteWeight(int note, float weight);
    // Samples enter the STFT multiplied by 2 x the input gain.
    virtual void SetInputGain(float g) { inputGain = g; }
    virtual void SetMaxNotes(int n);

    // Read access for tests and tools.
    int GetSampleRate() const { return sampleRate; }
    int GetBaseRate() const { return baseRate; }
    const std::shared_ptr<GuitarSpectrumProcessor>& GetSpectrumProcessor() const { return spectrumProcessor; }
    const SpectrumFrame& GetSpectrumFrame() const { return frame; }
    const MonophonicFilter& GetFilter() const { return filter; }
    const float* GetOnsetScores() const { return heldOnset; }
    float GetInputRms() const { return inputRms; }
    float GetHopPeriodMs() const { return hopPeriodMs; }
    NoteMask GetLastResult() const { return lastResult; }
    NoteMask GetLastOutput() const { return lastOutput; }

    // Onset scores of one hop from the per-note histories (92 entries, 0
    // outside 28..91): +0.5 for a sharpened sum that rose at every one of the
    // last three hops and by more than 20 % in all, +0.1 for the three largest
    // products of the compressed sum's last three rises.
    static void ComputeOnsetScores(const NoteHistoryRing& compressed, const NoteHistoryRing& sharpened, float* scores);

    NoteHistoryRing magnitudeHistory;
    NoteHistoryRing compressedHistory;
    NoteHistoryRing sharpenedHistory;
    NoteHistoryRing onsetScoreHistory;

private:
    void SetSampleRate(int rate);
    bool ComputeSpectrum(GuitarSpectrumProcessor& processor, const float* samples, int count);
    void RunHop(GuitarSpectrumProcessor& processor, OndrelFrame* out, HopReport* report);
    void PushNoteSums();
    void UpdateHoldOff(NoteMask result);

    MonophonicFilter filter;
    NoteMask lastResult = 0;
    NoteMask lastOutput = 0;
    int32_t holdOff[SpectrumFrame::kNotes] = {};
    std::shared_ptr<GuitarSpectrumProcessor> spectrumProcessor;
    float inputGain = kDefaultInputGain;
    std::atomic<float> gate{kDefaultGate};
    std::atomic<float> triggerLevel{0.0f};
    float meterLevel = 0.0f;
    float noteLevel[128] = {};
    float noteWeight[128] = {};
    int32_t maxNotes = 6;
    float inputRms = 0.0f;
    int32_t sampleRate = 0;
    int32_t baseRate = 0;
    int32_t samplesSinceHop = 0;
    float hopPeriodMs = 5.8f;

    // Per-hop working storage, kept here so that a hop allocates nothing.
    SpectrumFrame frame;
    float magnitudes[SpectrumFrame::kBins] = {};
    float secondMagnitudes[SpectrumFrame::kBins] = {};
    float rootMagnitudes[SpectrumFrame::kBins] = {};
    float compressedMagnitudes[SpectrumFrame::kBins] = {};
    double binWidth = 0.0;
    double secondBinWidth = 0.0;
    float riseRatio[SpectrumFrame::kNotes] = {};
    float heldOnset[SpectrumFrame::kNotes] = {};
    uint8_t ageBlock[SpectrumFrame::kNotes] = {};
    uint8_t previousAges[SpectrumFrame::kNotes] = {}; // ageBlock of the previous hop
    HarmonicEnergyTables energyTables = {};
};
