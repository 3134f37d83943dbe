#pragma once

#include "core/OndrelFrame.h"
#include "engine/ProcessorHandOver.h"
#include "framework/OndrelModule.h"
#include "trackers/base/MultiResolutionSpectrum.h"

#include <cstdint>

// The spectral front end that the stages of one tracker share. Its owner (a
// tracker module) prepares it with the engine's rate, feeds it every 256-sample
// hop before any stage runs on that hop, and the stages then read the three
// spectra and the shared values below directly, on the same thread.
//
// An OndrelModule in form only (kind 0, no panel, never in the rack);
// ProcessAudioFrame is the analysis step and answers the front end's own,
// always empty frame.
//
// Threads: the step and every reader run where the owner analyses (its
// tracking thread, or the audio thread while inline). Prepare may come from
// another thread while a step runs: the new analysis is only built there and
// handed over (ProcessorHandOver), and the step takes it up before its next
// hop, so a running hop never loses what it reads. The step never allocates
// or frees: the analysis it lets go waits until CollectRetired (the owner's
// paint pass), the next Prepare or the destructor frees it, none of them on
// the analysing thread.
class DFTModule : public OndrelModule
{
public:
    // The three spectra of the newest hop: [0] long (4096-sample window),
    // [1] medium (2043), [2] short (1019); 4096-point bins, see
    // MultiResolutionSpectrum.
    struct Spectra
    {
        const float* bins[3] = {nullptr, nullptr, nullptr};
    };
    static constexpr int kLong = 0;
    static constexpr int kMedium = 1;
    static constexpr int kShort = 2;

    explicit DFTModule(ModuleAPI& api);
    ~DFTModule() override;

    // Builds a fresh analysis (silent history) for the rate; the next step
    // starts using it.
    void Prepare(bool flag, int32_t sampleRate, int32_t blockSize) override;
    // Frees the analysis the step let go, if any. Any thread but the
    // analysing one.
    void CollectRetired() { analyses.CollectRetired(); }
    // One analysis step on a block of 256 frames (mixed to mono; a shorter
    // block still advances the history by 256, zero-padded).
    OndrelFrame* ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame) override;
    void BuildPanel(const std::string& displayName) override;
    void PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop) override;

    // Noise-floor level scale (floor F = noiseFloor dB, negative): 0 at the
    // floor, 1 at 0 dB.
    // (20 log10 x - F) / -F above the linear floor 10^(F/20), else 0.
    double LevelAboveFloor(double magnitude) const;
    // The linear magnitude offsetDb above the floor (single precision, 0 at
    // or below -100 dB).
    double FloorGain(double offsetDb) const;
    // (20 log10 max(x, 1e-6) - F) / -F, with no lower limit.
    double LevelAboveFloorRaw(double magnitude) const;
    // dB / -F.
    double DecibelsToLevel(double decibels) const;

    // Shared values. spectra is null until the first step after a Prepare.
    const Spectra* spectra = nullptr;
    double sampleRate = 0.0;    // of the analysis in use
    OndrelFrame frame;          // never filled
    float noteTable[128] = {};  // per-MIDI-note values written by the owner
    int32_t monoHintAge = 0;    // the owner's second-opinion voice: age, 0 when none
    float monoHintPitch = 0.0f; // and newest pitch
    float level = -90.0f;       // dB level of the newest hop
    double noiseFloor = -80.0;  // dB, written by the owner before every hop

    // The analysis in use (null before the first step after a Prepare).
    const MultiResolutionSpectrum* Analysis() const { return analyses.Active(); }

private:
    void InstallPending();
    void UpdateLevel();

    ProcessorHandOver<MultiResolutionSpectrum> analyses;
    Spectra current;
    float mono[SignalBlock::kMaxFrames] = {};
};
