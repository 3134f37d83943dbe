#pragma once

#include "core/SignalBlock.h"

// Resynthesis of one split frame (256 partials: Hz in part 0, phase in
// radians in part 1, magnitude in part 2; the header and part 3 are not read)
// into 256 samples by one cosine oscillator per partial, transposed by a pitch
// factor (1 unchanged, 2 an octave up). Partial 0 never sounds. Frames are
// taken as 256 samples apart at 44100 Hz, whatever the engine's rate.
//
// Each partial's advance over the hop is the measured phase difference
// unwrapped to the whole-turn alternative nearest the advance its frequency
// expects (frequencies at or below 1 Hz, and NaN, count as 1 Hz); its signed
// amplitude (odd partials +, even partials -, subtracted as -A cos) glides
// from the last frame's to this frame's over the block; a partial below 1e-4
// re-locks its oscillator to the last frame's phase.
//
// The state holds three arrays of kPartials floats (last frame phase, last
// signed amplitude, oscillator phase), zeroed by the owner before the first
// call; entry 0 of each is never used. Any thread; no allocation, no failure.
struct ResynthesisState
{
    static constexpr int kPartials = 256;
    float previousPhase[kPartials] = {};
    float previousAmplitude[kPartials] = {};
    float oscillatorPhase[kPartials] = {};
};

// out: 256 samples, overwritten.
void ResynthesizePartials(const SignalBlock::SplitArea& frame, float pitchFactor, ResynthesisState& state, float* out);

// The measured advance (radians over one 256-sample hop) moved by whole turns
// to the one nearest the advance of a tone of frequency Hz; on a tie it stays.
float UnwrapPhaseAdvance(float measured, float frequency);
