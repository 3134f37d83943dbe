#pragma once

#include "modules/audio/SplitterVoiceRenderer.h"

#include <cstdint>
#include <memory>

// The voice renderers of the transient/tonal split and what they share: the
// sample rate, the attack and release times, the filter quality and the
// block duration. The renderers come from a pool made by Prepare (kPoolSize
// of them); the list keeps the live ones in creation order. When the pool is
// empty a voice gets no renderer.
//
// Threads: Prepare off the audio thread (it makes the pool) while no split
// runs; Create, Remove and the list on the audio thread, allocation-free.
class SplitterBank
{
public:
    static constexpr int kPoolSize = 64;

    void Prepare(double rate, double blockMs);

    // A renderer in its creation state appended to the list, or null.
    SplitterVoiceRenderer* Create();
    // Deletes every finished renderer, keeping the order of the others.
    void RemoveFinished();

    int Count() const { return count; }
    SplitterVoiceRenderer& At(int i) { return *live[i]; }

    double sampleRate = 0.0;
    int32_t attackMs = 7;
    int32_t releaseMs = 100;
    double quality = 10.0;
    double blockDurationMs = 0.0;

private:
    std::unique_ptr<SplitterVoiceRenderer[]> pool;
    SplitterVoiceRenderer* free[kPoolSize] = {};
    int freeCount = 0;
    SplitterVoiceRenderer* live[kPoolSize] = {};
    int count = 0;
};
