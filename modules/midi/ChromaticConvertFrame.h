#pragma once

#include "core/OndrelFrame.h"
#include "modules/midi/VoiceIdMap.h"

#include <cstdint>

// Puts a stream of note frames on semitones: every output note starts on the
// semitone nearest to its input voice, follows it by at most maxBend
// semitones and, when the input glides further, ends while a new note starts
// on the new semitone in the same frame. With maxBend 0 every output pitch is
// a whole semitone, so a MIDI renderer sends no pitch bends.
//
// The caller owns out and map and passes the same pair on every frame of one
// stream: out is the previous output and becomes the new one. Output voices
// take their ids from NextVoiceId, one id per start attempt (refused starts
// too). A start is refused for a note outside 11..127, a velocity outside
// (0, 10000] or an output list of 8 voices; the input voice then has no
// output voice until it ends (a refused re-trigger ends its old note). A
// re-trigger replaces its old note, so it always finds room: any number of
// notes may move to new semitones in one frame.
// Input voices already sounding when the stream began (older than age 1,
// without an entry in map) get no output voice.
//
// preserveStrike: a re-triggered note keeps the velocity its input voice
// started with; otherwise it takes the input's current amplitude (at least
// 1.0). Runs on the audio thread: allocates nothing.
void ChromaticConvertFrame(const OndrelFrame& in, OndrelFrame& out, int maxBend, VoiceIdMap& map, bool preserveStrike);

// The nearest whole note of a fractional pitch, halves away from zero
// (60.5 gives 61). A pitch that is not finite, or absurdly far out, gives a
// value below every MIDI note.
int32_t RoundedNote(float pitch);

// Amplitudes handed on by the note modules are at least 1.0 (NaN gives 1.0).
float AtLeastOne(float amplitude);
