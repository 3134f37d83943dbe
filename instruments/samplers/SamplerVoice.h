#pragma once

#include "core/Modulator.h"
#include "instruments/samplers/SfzBank.h"

#include <cstdint>
#include <vector>

struct FrameVoice;
class SignalBlock;

// One sounding note of a sampler: the note-frame voice it follows, its level,
// the per-voice volume, tone and detune with last block's values (a block
// ramps from those), the regions it plays (copies sharing the sample arrays),
// the play position and the tone filters' states. The module that starts a
// voice sets its first values; Update and RenderRegion then run on the audio
// thread once per block and allocate nothing.
struct SamplerVoice
{
    int32_t id = 0;      // id of the frame voice it follows
    int32_t note = 0;    // MIDI note of that voice at its start
    float pitch = 0.0f;  // fractional MIDI note
    double level = 0.0;  // 0..127; decays once released
    double volume = 0.0; // per-voice parameter values of this block
    double tone = 0.0;   // 0..1
    double detune = 0.0; // semitones
    double prevVolume = 0.0;
    double prevTone = 0.0;
    double prevDetune = 0.0;
    uint8_t legato = 0;   // the note was joined legato to the previous one
    uint8_t released = 0; // the voice has left the note frame
    std::vector<SfzRegion> regions;
    float position = 0.0f; // play position in frames of the regions' data
    double filterLeft = 0.0;
    double filterRight = 0.0;

    // The block's values from the frame voice: pitch from its pitch ring,
    // volume, tone (clamped to 0..1) and detune ((value - 0.5) x 2 semitones)
    // from parameters 3, 4 and 5 of the module's block evaluated for the voice
    // at its age x 128 frames; the previous values move to prev*. A released
    // voice's level falls by 0.9996; false once it is below 1e-6.
    bool Update(const FrameVoice& frameVoice, const ParameterRecord* parameters, float outputRate, float songPosition);
};

// Release factor per frame within a block and per block on the level.
constexpr double kSamplerReleaseFactor = 0.9996;

// Adds one region of the voice into the stereo block (the caller clears it
// and makes it stereo) and returns the play position after the block; the
// caller stores it in the voice once all its regions are rendered. Linear
// interpolation at 2^((pitch - keyCentre + detune) / 12) x region rate /
// outputRate frames per frame, looping between the loop points, through the
// voice's one-pole tone filters, volume and tone ramped over the block, and
// the release factor when released. A region without data, finished, or with
// an empty loop only advances the position. Allocates nothing.
float RenderRegion(const SfzRegion& region, SignalBlock& block, SamplerVoice& voice, float outputRate, float gain);
