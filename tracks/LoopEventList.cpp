/*
 * Keeps a list of fixed room in which an event is written before the count that publishes it.
 */
#include "tracks/LoopEventList.h"

namespace LiveTracks
{
LoopEventList::LoopEventList(int32_t capacity)
    : events(std::make_unique<LoopEvent[]>(static_cast<size_t>(capacity > 0 ? capacity : 0))),
      room(capacity > 0 ? capacity : 0)
{
}

bool LoopEventList::Append(const LoopEvent& event)
{
    const int32_t n = count.load(std::memory_order_relaxed);
    if (n >= room)
        return false;
    events[n] = event;
    count.store(n + 1, std::memory_order_release);
    return true;
}

void LoopEventList::Clear()
{
    // Raised before the count falls, so a reader that sees the emptied list also sees the new
    // generation.
    generation.fetch_add(1, std::memory_order_acq_rel);
    count.store(0, std::memory_order_release);
}
} // namespace LiveTracks
