#pragma once

#include "tracks/LoopEvent.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace LiveTracks
{
// The events of a loop in a list whose room is made once: appending and
// clearing never allocate, so the audio thread records into it.
//
// One thread writes (the audio thread, or a loader while the audio thread
// passes frames through); any thread may read the first Size() events, which
// are complete once counted. A clear makes the count 0; a reader that must
// not see events replaced meanwhile compares Generation() before and after.
class LoopEventList
{
public:
    explicit LoopEventList(int32_t capacity);

    int32_t Size() const { return count.load(std::memory_order_acquire); }
    int32_t Capacity() const { return room; }
    bool Empty() const { return Size() == 0; }
    const LoopEvent& operator[](int32_t i) const { return events[i]; }
    LoopEvent& operator[](int32_t i) { return events[i]; }

    // False (nothing added) when the list is full.
    bool Append(const LoopEvent& event);
    void Clear();
    uint32_t Generation() const { return generation.load(std::memory_order_acquire); }

private:
    std::unique_ptr<LoopEvent[]> events;
    int32_t room;
    std::atomic<int32_t> count{0};
    std::atomic<uint32_t> generation{0};
};
} // namespace LiveTracks
