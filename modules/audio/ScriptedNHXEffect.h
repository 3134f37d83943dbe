#pragma once

#include "core/OndrelFrame.h"
#include "core/SignalBlock.h"
#include "modules/audio/ScriptedEffect.h"
#include "modules/audio/ScriptedVoiceRenderer.h"

#include <cstdint>
#include <memory>

// The harmonic engine of a scripted effect. Per block it keeps one
// ScriptedVoiceRenderer per sounding MIDI note of the frame (found again by
// note; a new onset restarts it), releases the renderers whose note is gone
// and deletes them once silent, hands the frame's voices to the table's
// ProcessFrame, runs every sample through the renderers in creation order
// (each one's residual is the next one's input), sends what is left through
// ProcessTransient with its envelope (10 ms attack, 1 s release, to 1 %) and
// writes tonal + residual to both channels of the block, made stereo.
//
// Renderers come from a pool of kPoolSize made with the effect (off the
// audio thread); Prepare returns them all to it. A note has at most one
// renderer, so the pool covers every MIDI note 0 to 127; a voice whose note
// lies outside that range gets none and its sound stays in the residual.
//
// Threads: construction and destruction off the audio thread; Prepare and
// Process on the audio thread, allocation-free.
class ScriptedNHXEffect : public ScriptedEffect
{
public:
    static constexpr int kPoolSize = 128;
    static constexpr double kDefaultRate = 44100.0;

    ScriptedNHXEffect();
    ~ScriptedNHXEffect() override;

    // Rates of 0 or less count as 44100. Resets the residual envelope, frees
    // every renderer and calls the table's Prepare, which may change the
    // attack, release and quality.
    void Prepare(double rate);
    // The audio pass of one block with the frame's voices (frame may be null).
    void Process(SignalBlock& block, const OndrelFrame* frame);

    int RendererCount() const { return count; }
    ScriptedVoiceRenderer& RendererAt(int i) { return *live[i]; }

    int32_t attackMs = 7;
    int32_t releaseMs = 100;
    double quality = 10.0;
    double envelopeAttack = 0.0;
    double envelopeRelease = 0.0;
    double envelopeState = 0.0;

private:
    ScriptedVoiceRenderer* Find(int32_t note);
    ScriptedVoiceRenderer* Create();
    void RemoveFinished();
    void CallProcessFrame(const OndrelFrame& frame);

    std::unique_ptr<ScriptedVoiceRenderer[]> pool;
    ScriptedVoiceRenderer* free[kPoolSize] = {};
    int freeCount = 0;
    ScriptedVoiceRenderer* live[kPoolSize] = {};
    int count = 0;

    float input[SignalBlock::kMaxFrames] = {};
    bool seen[128] = {};
    // ProcessFrame's arguments, filled per block.
    uint8_t frameNotes[EffectEntryPoints::kFrameVoices] = {};
    float frameAges[EffectEntryPoints::kFrameVoices] = {};
    float frameFundamentals[EffectEntryPoints::kFrameVoices] = {};
    float frameRows[EffectEntryPoints::kFrameVoices][EffectEntryPoints::kHarmonics] = {};
    const float* frameRowPointers[EffectEntryPoints::kFrameVoices] = {};
};
