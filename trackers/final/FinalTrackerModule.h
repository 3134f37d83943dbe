#pragma once

#include "core/OndrelFrame.h"
#include "framework/OndrelModule.h"
#include "trackers/final/FinalTrackerCandidates.h"
#include "trackers/final/FinalTrackerPeaks.h"
#include "trackers/final/HopGate.h"

#include <atomic>
#include <cstdint>
#include <string>

class DFTModule;
class Texture;

// The one-note note stage that a base tracker built for the bass kind (20)
// runs after its front end: once per 256-sample hop it fits a chain of
// harmonic peaks for every candidate note between the owner's lowest and
// highest note, picks the strongest note, decides whether it sounds (enough
// chain peaks, a quarter of the spectrum's peak energy explained) and keeps
// its voices in its own frame (notes 28..76, flags 2): at most one note per
// hop, at most two voices (one for any other kind) after the hop.
//
// An OndrelModule in form only (kind 0, never in the rack, saves nothing);
// only its owner calls it. The owner sets the instrument kind on the API
// before building it; the owner's lowest and highest note are read at every
// hop through the pointers it gives.
//
// Threads: ProcessAudioFrame runs on the owner's tracking thread (or inline on
// the audio thread), one hop at a time, and allocates nothing. The hop runs
// inside the hop gate; PaintWithEvents waits for a running hop and draws
// nothing. GetLevelIndicator and SetGate are single atomic words for the
// owner's painting; Prepare and BuildPanel take no lock.
class FinalTrackerModule : public OndrelModule
{
public:
    static constexpr uint32_t kFrameFlags = 2;
    static constexpr int kFrameLowestNote = 28;
    static constexpr int kFrameHighestNote = 76;

    FinalTrackerModule(ModuleAPI& api, DFTModule* frontEnd, const std::atomic<int32_t>* lowestNote,
                       const std::atomic<int32_t>* highestNote);
    ~FinalTrackerModule() override;

    void BuildPanel(const std::string& displayName) override;
    void PaintWithEvents(const Sprite& panel, MouseState& mouse, const KeyState& keys, RenderLoop* loop) override;
    // Stores the rate; nothing is reset.
    void Prepare(bool flag, int32_t sampleRate, int32_t blockSize) override;
    OndrelFrame* ProcessNoteFrame(OndrelFrame* frame) override;
    // One hop on the front end's newest spectra; both arguments are ignored.
    // Answers the frame, owned here and overwritten by the next hop. Before
    // Prepare, or while the front end has no spectra, the frame comes back
    // unchanged.
    OndrelFrame* ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame) override;

    float GetLevelIndicator() const { return state.levelIndicator.load(std::memory_order_relaxed); }
    void SetGate(float value) { gate.store(value, std::memory_order_relaxed); }
    float Gate() const { return gate.load(std::memory_order_relaxed); }

    // The three steps of one hop on the given spectra (long, medium, short;
    // bins 0..2047 of each are read).
    void TrackHop(const float* longSpectrum, const float* mediumSpectrum, const float* shortSpectrum);

    const FinalTrackerState& State() const { return state; }
    const OndrelFrame& Frame() const { return frame; }
    OndrelFrame& Frame() { return frame; }
    const CandidatePeakLists& LastLists() const { return lists; }
    const NoteDecision& LastDecision() const { return decision; }
    double LastRegionTotal() const { return regionTotal; }
    int GetInstrumentKind() const { return instrumentKind; }
    int VoiceCap() const;
    double SampleRate() const { return sampleRate; }

private:
    const std::atomic<int32_t>* lowestNote;
    const std::atomic<int32_t>* highestNote;
    DFTModule* frontEnd;
    HopGate hopGate;
    FinalTrackerState state;
    double sampleRate = 0.0;
    OndrelFrame frame;
    std::atomic<float> gate{0.0f};
    Texture* widgetTexture = nullptr;
    const int instrumentKind;

    // Per-hop working room, sized once.
    PeakRegionWalk regionWalk;
    PeakRegionMap mediumRegions{};
    PickedPeaks longPeaks, mediumPeaks, shortPeaks;
    CandidatePeakLists lists;
    NoteDecision decision;
    double regionTotal = 0.0;
};
