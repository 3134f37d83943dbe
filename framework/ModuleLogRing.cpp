#include "framework/ModuleLogRing.h"

#include <cstring>

ModuleLogRing::ModuleLogRing() : places(new std::atomic<uint64_t>[kCapacity])
{
    for (int i = 0; i < kCapacity; ++i)
        places[static_cast<size_t>(i)].store(0, std::memory_order_relaxed);
}

void ModuleLogRing::Store(uint64_t position, uint8_t byte)
{
    std::atomic<uint64_t>& place = places[static_cast<size_t>(position % kCapacity)];
    const uint64_t mine = Stamp(position, byte);
    uint64_t old = place.load(std::memory_order_relaxed);
    // A writer that lost its turn to a later position never writes back over it.
    while ((old >> 8) < position + 1)
        if (place.compare_exchange_weak(old, mine, std::memory_order_release, std::memory_order_relaxed))
            return;
}

void ModuleLogRing::WriteLine(const char* text)
{
    if (text == nullptr)
        text = "";
    const size_t length = std::strlen(text);
    const uint64_t size = length + 1;
    const uint64_t first = reserved.fetch_add(size, std::memory_order_relaxed);
    const uint64_t skip = size > static_cast<uint64_t>(kMaxHeld) ? size - kMaxHeld : 0;
    for (uint64_t i = skip; i < length; ++i)
        Store(first + i, static_cast<uint8_t>(text[i]));
    Store(first + length, 10);
}

bool ModuleLogRing::Read(char& out)
{
    uint64_t position = readPosition.load(std::memory_order_relaxed);
    for (;;)
    {
        const uint64_t end = reserved.load(std::memory_order_acquire);
        uint64_t skipTo = position;
        // Bytes that fell out of the newest kMaxHeld are gone.
        if (end > static_cast<uint64_t>(kMaxHeld) && position < end - kMaxHeld)
            skipTo = end - kMaxHeld;
        else if (position >= end)
        {
            readPosition.store(position, std::memory_order_relaxed);
            return false;
        }
        else
        {
            const uint64_t stamp = places[static_cast<size_t>(position % kCapacity)].load(std::memory_order_acquire);
            const uint64_t written = stamp >> 8;
            if (written == position + 1)
            {
                out = static_cast<char>(stamp & 0xff);
                midLine = out != '\n';
                readPosition.store(position + 1, std::memory_order_relaxed);
                return true;
            }
            if (written < position + 1)
            {
                // Reserved but not written yet: nothing more to read for now.
                readPosition.store(position, std::memory_order_relaxed);
                return false;
            }
            // Overwritten by a later lap: the oldest kept byte is one lap
            // (less one place) behind the byte found.
            skipTo = written - kCapacity;
        }
        position = skipTo;
        if (midLine)
        {
            // The rest of the line being read is gone: end it here rather
            // than run it into a later line.
            midLine = false;
            readPosition.store(position, std::memory_order_relaxed);
            out = '\n';
            return true;
        }
    }
}

int ModuleLogRing::GetNumReady() const
{
    const uint64_t end = reserved.load(std::memory_order_acquire);
    const uint64_t position = readPosition.load(std::memory_order_relaxed);
    if (position >= end)
        return 0;
    const uint64_t held = end - position;
    return held > static_cast<uint64_t>(kMaxHeld) ? kMaxHeld : static_cast<int>(held);
}
