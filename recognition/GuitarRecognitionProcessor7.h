/*
 * Keeps the state of a recogniser that works hop by hop: rings and arrays that carry results from
 * one hop to the next, and the buffers a hop works in. Samples enter through Process. The getters
 * that return a pointer or reference show the members themselves, not copies, so what they show
 * changes as the object works on. Only the gate and the trigger level are atomic and can be used
 * from another thread during a hop; access to the other members has to be ordered by the caller.
 */
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/NoteMask.h"
#include "core/StringTuning.h"
#include "recognition/GuitarSpectrumProcessor.h"
#include "recognition/HypothesisEvaluation.h"
#include "recognition/NonRealTimeFilter.h"
#include "recognition/RecognitionProcessor.h"
#include "recognition/SpectrumFrame.h"
#include "recognition/TemporalTracking.h"

// The polyphonic guitar recogniser: analyses one hop of 256 k samples at a time
// (k = 1, 2 or 4 by sample rate) and turns it into the note set of the hop.
class GuitarRecognitionProcessor7 : public TemporalTracking, public RecognitionProcessor
{
public:
    static constexpr int kWindowBase = 2048;
    static constexpr float kInputGain = 0.33f;
    // Depth of the output-set ring: with hops of 256 samples at 44.1 kHz, 20 hops reach back about
    // 116 ms.
    static constexpr int kHistoryHops = 20;
    static constexpr int kChangeRingLength = 50;
    static constexpr float kDefaultGate = 0.15f;
    static constexpr float kSharpenExponent = 8.0f;
    static constexpr int kExtensionCandidates = 8;
    static constexpr float kChangeDecay = 0.92f;
    static constexpr float kEnvelopeDecay = 0.95f;
    static constexpr float kWeakClarity = 0.55f;
    static constexpr int kPersistenceHops = 6;

    GuitarRecognitionProcessor7(const StringTuning& tuning, int sampleRate);
    ~GuitarRecognitionProcessor7() override;

    bool Process(const float* samples, int count, int ignored, OndrelFrame* out, HopReport* report) override;

    // Constant for any note: neither this nor the meter level reads the hop's results.
    float GetNoteLevel(int /*note*/) override { return 0.5f; }
    float GetMeterLevel() override { return 0.5f; }
    // Relaxed order is enough for a value that stands alone, but a reader must not conclude from a
    // new gate that other writes of the storing thread are visible too.
    float GetGate() override { return gate.load(std::memory_order_relaxed); }
    void SetGate(float g) override { gate.store(g, std::memory_order_relaxed); }
    float GetTriggerLevel() override { return triggerLevel.load(std::memory_order_relaxed); }

    // Read access for the later stages and for tests.
    int GetSampleRate() const { return sampleRate; }
    int GetBaseRate() const { return baseRate; }
    // Gives a reference to the member itself: a caller that must keep the processor alive after
    // the member is reset has to copy the pointer.
    const std::shared_ptr<GuitarSpectrumProcessor>& GetSpectrumProcessor() const { return spectrumProcessor; }
    const SpectrumFrame& GetSpectrumFrame() const { return frame; }
    const NonRealTimeFilter& GetSearchState() const { return search; }
    float GetInputRms() const { return inputRms; }
    float GetHopPeriodMs() const { return hopPeriodMs; }
    const float* GetRiseRatio() const { return riseRatio; }
    const float* GetRootMagnitudes() const { return rootMagnitudes; }
    const float* GetCompressedMagnitudes() const { return compressedMagnitudes; }
    // The hop's choice: ages of the best hypothesis by MIDI note, the harmonic
    // energies of the chosen set, the output sets of the last 20 hops.
    const uint8_t* GetAgeBlock() const { return ageBlock; }
    const HarmonicEnergyTables& GetHarmonicEnergies() const { return trackerTables; }
    NoteMask GetOutputSet(int hopsAgo) const
    {
        // Adding the length first keeps the dividend from going negative, which % would turn into
        // a negative index: with maskIndex 3, hopsAgo 5 reads slot 18. The useful range is 0 to
        // 19; 20 wraps round to the slot of 0.
        return maskHistory[(maskIndex + kHistoryHops - hopsAgo) % kHistoryHops];
    }
    NoteMask GetPreviousChosen() const { return previousChosen; }
    const int32_t* GetHoldOff() const { return holdOff; }
    float GetSpectralChange(int hopsAgo) const
    {
        // The same arithmetic over 50 slots: changeIndex 10 and hopsAgo 15 read slot 45.
        return changeRing[(changeIndex + kChangeRingLength - hopsAgo) % kChangeRingLength];
    }

private:
    void SetSampleRate(int rate);
    void RunHop(GuitarSpectrumProcessor& processor, int samplesInHop, OndrelFrame* out, HopReport* report);
    void UpdateTriggerLevel();
    void PushNoteFeatures();
    void ComputeRiseRatio();
    float RecentChange() const;
    void FillReport(HopReport& report, NoteMask output) const;
    void DetectHopOnsets();
    NoteMask ChooseNoteSet();
    void UpdateSpectralChange();
    NoteMask AcceptanceTest(NoteMask output) const;
    void FinishHop(NoteMask chosen, NoteMask output);

    NonRealTimeFilter search;

    float changeRing[kChangeRingLength] = {};
    int32_t changeIndex = 0;
    NoteMask previousChosen = 0;
    NoteMask maskHistory[kHistoryHops] = {};
    int32_t maskIndex = 0;
    int32_t holdOff[SpectrumFrame::kNotes] = {};
    float previousEnvelope[SpectrumFrame::kBins] = {};
    int32_t sampleRate = 0;
    int32_t baseRate = 0;
    std::shared_ptr<GuitarSpectrumProcessor> spectrumProcessor;
    std::atomic<float> gate{kDefaultGate};
    std::atomic<float> triggerLevel{0.0f};
    int32_t maxNotes = 6;
    float inputRms = 0.0f;
    // Starts at about the length of a 256-sample hop at 44.1 kHz, 256 / 44100 = 5.805 ms.
    float hopPeriodMs = 5.8f;
    StringTuning tuning;

    // Per-hop working storage, kept here so that a hop allocates nothing.
    SpectrumFrame frame;
    float hopMagnitudes[SpectrumFrame::kBins] = {};
    float rootMagnitudes[SpectrumFrame::kBins] = {};
    float compressedMagnitudes[SpectrumFrame::kBins] = {};
    float riseRatio[SpectrumFrame::kNotes] = {};
    NoteScore extensionCandidates[kExtensionCandidates] = {};
    int32_t extensionCount = 0;
    float recentChange = 0.0f;
    uint8_t ageBlock[SpectrumFrame::kNotes] = {};
    HarmonicEnergyTables trackerTables = {};
    float clarity = 0.0f;
};
