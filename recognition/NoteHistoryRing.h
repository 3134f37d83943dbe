#pragma once

#include <cstdint>
#include <cstring>

// Per-note history over the last 20 hops for the 64 note slots MIDI 28..91.
// A push advances the index, then writes; the entry k hops back is
// (index + 20 - k) mod 20.
struct NoteHistoryRing
{
    static constexpr int kSlots = 64;
    static constexpr int kHops = 20;
    static constexpr int kFirstNote = 28;

    float values[kHops][kSlots];
    int32_t index;

    NoteHistoryRing() { Clear(); }

    void Clear()
    {
        std::memset(values, 0, sizeof(values));
        index = 0;
    }

    // slotValues holds one value per slot, note 28 first.
    void Push(const float* slotValues)
    {
        index = (index + 1) % kHops;
        std::memcpy(values[index], slotValues, sizeof(values[index]));
    }

    // Value of MIDI note (28..91) k hops back (0 = newest).
    float Get(int note, int hopsAgo) const { return values[(index + kHops - hopsAgo) % kHops][note - kFirstNote]; }

    const float* Newest() const { return values[index]; }
};
