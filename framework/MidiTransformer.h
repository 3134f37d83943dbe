#pragma once

#include <cstdint>
#include <vector>

struct OndrelFrame;

// Per-note view of a note frame for processors that work note by note: one
// call per voice as it starts, as it is held and with its bend, driven once
// per block by ProcessFrame. Keep the order of the operations: it is the
// interface's table.
//
// Threads: everything runs on the audio thread inside the processor's audio
// pass; implementations must not allocate, lock or log.
class MidiTransformer
{
public:
    virtual ~MidiTransformer() = default;
    // A voice in its first frame (age 1); level is at least 1.
    virtual void NoteStarted(int32_t voiceId, int32_t note, float level) = 0;
    // Every live voice, every frame, after NoteStarted for a new one.
    virtual void NoteHeld(int32_t voiceId, int32_t note, float level) = 0;
    // The voice's newest pitch minus its note, in semitones.
    virtual void NoteBend(int32_t voiceId, int32_t note, double semitones) = 0;
    // Kept free for a further per-note notice; nothing calls it.
    virtual void Reserved() = 0;
    // Calls the three notices above for each voice of the frame in list order.
    // endedIds lists the voices of the previous frame that are gone.
    virtual void ProcessFrame(const OndrelFrame& frame, const std::vector<int32_t>& endedIds) = 0;
};
