#pragma once

#include "core/OndrelFrame.h"
#include "framework/OndrelModule.h"
#include "trackers/final/HarmonicChains.h"
#include "trackers/final/HopGate.h"
#include "trackers/final/Hypothesis.h"
#include "trackers/final/SpectralMeasures.h"
#include "trackers/final/TrackerState.h"

#include <atomic>
#include <cstdint>
#include <string>

class DFTModule;
class Texture;

// The note stage of the cello and violin tracker. Once per 256-sample hop,
// right after the owner's front end analysed it, it turns the front end's
// three spectra into at most two sounding notes: peak lists, a harmonic chain
// for every candidate pitch, hypotheses of up to two notes judged by a
// best-path step over the last hops, voices continued, restarted, released or
// started in its work frame, and a result frame that admits doubtful second
// notes only once they are established. Frames carry flags 512.
//
// An OndrelModule in form only (kind 0, never in the rack, saves nothing);
// only its owner calls it. The owner's lowest and highest note are read at
// every hop through the pointers it gives.
//
// Threads: ProcessAudioFrame runs on the owner's tracking thread (or inline on
// the audio thread), one hop at a time, and allocates nothing. The hop runs
// inside the hop gate; PaintWithEvents waits for a running hop and draws
// nothing. GetLevelIndicator and SetGate are single atomic words for the
// owner's painting; Prepare and BuildPanel take no lock.
class FinalTracker3Module : public OndrelModule
{
public:
    FinalTracker3Module(ModuleAPI& api, DFTModule* frontEnd, const std::atomic<int32_t>* lowestNote,
                        const std::atomic<int32_t>* highestNote);
    ~FinalTracker3Module() override;

    void BuildPanel(const std::string& displayName) override;
    void PaintWithEvents(const Sprite& panel, MouseState& mouse, const KeyState& keys, RenderLoop* loop) override;
    // Stores the rate; nothing is reset.
    void Prepare(bool flag, int32_t sampleRate, int32_t blockSize) override;
    OndrelFrame* ProcessNoteFrame(OndrelFrame* frame) override;
    // One hop on the front end's newest spectra; both arguments are ignored.
    // Answers the result frame, owned here and overwritten by the next hop.
    // Before Prepare, or while the front end has no spectra, the result frame
    // comes back unchanged apart from its flags.
    OndrelFrame* ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame) override;

    float GetLevelIndicator() const { return state.levelIndicator.load(std::memory_order_relaxed); }
    void SetGate(float value) { gate.store(value, std::memory_order_relaxed); }
    float Gate() const { return gate.load(std::memory_order_relaxed); }

    // The analysis steps of one hop, on the given spectra (long, medium,
    // short; 4096 bins each).
    void TrackHop(const float* longSpectrum, const float* mediumSpectrum, const float* shortSpectrum);
    // The result frame follows the work frame.
    void PublishVoices(const float* mediumSpectrum);

    const TrackerState& State() const { return state; }
    const OndrelFrame& WorkFrame() const { return workFrame; }
    const OndrelFrame& ResultFrame() const { return resultFrame; }
    // The last hop's candidate summary and chosen notes.
    const CandidateSummary& LastSummary() const { return summary; }
    const Hypothesis& LastChoice() const { return chosen; }
    const HopGate& Gatekeeper() const { return hopGate; }
    double SampleRate() const { return sampleRate; }

private:
    const std::atomic<int32_t>* lowestNote;
    const std::atomic<int32_t>* highestNote;
    DFTModule* frontEnd;
    HopGate hopGate;
    TrackerState state;
    double sampleRate = 0.0;
    OndrelFrame resultFrame;
    OndrelFrame workFrame;
    std::atomic<float> gate{0.0f};
    Texture* widgetTexture = nullptr;

    // Per-hop working room, sized once.
    PeakRegionWalk regionWalk;
    PeakRegionMap shortRegions{}, mediumRegions{};
    PickedPeaks picked;
    ChainTables chains;
    CandidateSummary summary;
    HypothesisMap candidates;
    PathMap nextPaths;
    Hypothesis chosen;
};
