#include "tracks/TrackEvent.h"

bool TrackEventFifo::Push(const TrackEvent& event)
{
    const uint32_t w = writePos.load(std::memory_order_relaxed); // only the producer moves it
    uint32_t r = readPos.load(std::memory_order_acquire);
    if (w - r >= static_cast<uint32_t>(kCapacity))
    {
        // Full: drop the oldest. When the consumer took it first, the place is
        // free all the same.
        readPos.compare_exchange_strong(r, r + 1, std::memory_order_acq_rel);
    }
    int32_t source[kWords];
    std::memcpy(source, &event, sizeof source);
    auto& slot = words[w % kSlots];
    for (int i = 0; i < kWords; ++i)
        slot[i].store(source[i], std::memory_order_relaxed);
    writePos.store(w + 1, std::memory_order_release);
    return true;
}

bool TrackEventFifo::Pop(TrackEvent& out)
{
    for (;;)
    {
        uint32_t r = readPos.load(std::memory_order_acquire);
        const uint32_t w = writePos.load(std::memory_order_acquire);
        if (r == w)
            return false;
        int32_t copy[kWords];
        const auto& slot = words[r % kSlots];
        for (int i = 0; i < kWords; ++i)
            copy[i] = slot[i].load(std::memory_order_relaxed);
        if (readPos.compare_exchange_strong(r, r + 1, std::memory_order_acq_rel))
        {
            std::memcpy(&out, copy, sizeof copy);
            return true;
        }
        // The producer dropped this event meanwhile: read the next one.
    }
}

bool PushTrackEvents(TrackEventFifo& fifo, const TrackEvent& event)
{
    return fifo.Push(event);
}
