#pragma once

#include "core/SeqLock.h"

#include <cstdint>

struct OndrelFrame;

namespace Mixer
{
// The mixer's pitch-synchronous scopes: per chain bus the last 2048 samples
// of (left + right) after fader and pan, a trigger position that moves with
// the played note's period, and per bus a still snapshot of 64 points with
// its RMS level.
//
// Threads: the audio pass is the only writer (Push, Follow, Capture) and the
// only user of the live snapshots, levels and history. Each capture is also
// published whole; the panel reads that copy (Published) on the render
// thread. Allocates nothing, never waits.
class MixerScope
{
public:
    static constexpr int kBuses = 4;      // the fourth snapshot and level stay 0
    static constexpr int kChainBuses = 3; // buses with a history
    static constexpr int kHistory = 2048;
    static constexpr int kPoints = 64;
    static constexpr int kStride = 16; // history samples between two snapshot points
    static constexpr int kReach = 1024;

    // One capture: the snapshots and levels of every bus.
    struct Picture
    {
        float snapshots[kBuses][kPoints];
        float levels[kBuses];
    };

    MixerScope();

    // Shifts bus's history left by n and appends left[k] + right[k] for the
    // n new frames (n at most 256; a chain bus 0..2 only).
    void Push(int bus, const float* left, const float* right, int n);

    // Moves the trigger by one block of `frames`: with a voice in the frame
    // the position goes back by frames and, once it rounds below 0, whole
    // periods of the first voice's pitch at sampleRate are added until it
    // rounds to 0 or more. A frame without voices (or no frame) leaves it;
    // a period shorter than one sample (or none: no rate yet) puts it at 0.
    void Follow(const OndrelFrame* frame, int frames, int sampleRate);

    // Takes the snapshots and levels at the trigger position, when it rounds
    // into 0..1023; otherwise they keep their previous values.
    void Capture();

    float GetPosition() const { return position; }
    const float* Snapshot(int bus) const { return current.snapshots[bus]; }
    float Level(int bus) const { return current.levels[bus]; }

    // Any thread: the newest published capture, whole.
    Picture Published() const { return published.Read(); }
    const float* History(int bus) const { return history[bus]; }

private:
    float history[kChainBuses][kHistory];
    float position = 0.0f;
    Picture current;
    SeqLock<Picture> published;
};
} // namespace Mixer
