#pragma once

#include "core/OndrelFrame.h"
#include "core/SignalBlock.h"
#include "instruments/BaseMOD.h"
#include "instruments/EQVoiceRenderer.h"

#include <memory>
#include <vector>

// The analysis bank of a MOD instrument: one EQVoiceRenderer per MIDI note of
// the converted frame, run as a chain over the left input of each 128-frame
// block. It leaves the residual (the input without the sounding notes'
// harmonics) in the block and, in each renderer's voice copy, the peak of
// each harmonic band during the block. A renderer follows its note by MIDI
// note (two voices on one note share it); a note that leaves the frame
// releases it, and a new note in a later block takes over a released one.
//
// Renderers that end go to a spare list and new ones come from it, so the
// bank allocates only when more renderers sound at once than it has made
// before (kSpareRenderers are made with the bank).
//
// Threads: constructed with its owner; Process on the audio thread.
class BaseMOD::RendererBank
{
public:
    static constexpr int kBlockFrames = 128;
    static constexpr int kSpareRenderers = 16;

    explicit RendererBank(BaseMOD& owner);
    ~RendererBank();

    // Splits saved.left into bands and residual for the frame's notes; a
    // block of other than 128 frames (or before a sample rate is known) is
    // left alone.
    void Process(SignalBlock::StereoArea& saved, const OndrelFrame& frame);

    // The renderer whose voice copy has the id; null when none.
    const EQVoiceRenderer* FindById(int32_t id) const;
    const std::vector<std::unique_ptr<EQVoiceRenderer>>& Renderers() const { return renderers; }

    BaseMOD& owner;
    double sampleRate = 0.0;
    int32_t attackMs = 100;
    double attackPole = 0.0;
    double attackStep = 0.0;
    double qBase = 10.0;
    // The renderers' per-sample extraction factor: 1 % over the owner's
    // renderer time (set with the timing constants every block).
    double extractionDecay = 0.0;

private:
    EQVoiceRenderer& AddRenderer();
    void RemoveFinished();

    std::vector<std::unique_ptr<EQVoiceRenderer>> renderers; // creation order
    std::vector<std::unique_ptr<EQVoiceRenderer>> spare;
};
