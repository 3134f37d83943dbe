/*
 * Lends renderers from a fixed pool and takes finished ones back, moving pointers between a free
 * stack and the live list.
 */
#include "modules/audio/SplitterBank.h"

void SplitterBank::Prepare(double rate, double blockMs)
{
    sampleRate = rate;
    blockDurationMs = blockMs;
    quality = 10.0;
    attackMs = 7;
    releaseMs = 100;
    if (pool == nullptr)
        pool = std::make_unique<SplitterVoiceRenderer[]>(kPoolSize);
    count = 0;
    freeCount = 0;
    // Filled from the end, so Create hands out pool[0] first.
    for (int i = kPoolSize - 1; i >= 0; --i)
        free[freeCount++] = &pool[i];
}

SplitterVoiceRenderer* SplitterBank::Create()
{
    if (freeCount == 0 || count == kPoolSize)
        return nullptr;
    SplitterVoiceRenderer* renderer = free[--freeCount];
    renderer->Reset(this);
    live[count++] = renderer;
    return renderer;
}

void SplitterBank::RemoveFinished()
{
    int kept = 0;
    for (int i = 0; i < count; ++i)
    {
        if (live[i]->IsFinished())
            free[freeCount++] = live[i];
        else
            live[kept++] = live[i];
    }
    count = kept;
}
