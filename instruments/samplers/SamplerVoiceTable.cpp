/*
 * Voices stay in fixed slots while `order` lists the taken slots by ascending id, so lookup is a
 * binary search and adding or removing shifts only indices. `used`, `order` and `count` must
 * change together. A voice's address holds until it is removed or its slot is taken over.
 */
#include "instruments/samplers/SamplerVoiceTable.h"

#include <utility>

SamplerVoiceTable::SamplerVoiceTable()
{
    for (SamplerVoice& voice : slots)
        voice.regions.reserve(kRegionsPerVoice);
}

int SamplerVoiceTable::LowerBound(int32_t id) const
{
    // With ids 3, 7 and 9, looking for 7 gives 1, 8 gives 2 and 10 gives 3, which equals count and
    // must not be passed to At.
    int lo = 0, hi = count;
    while (lo < hi)
    {
        const int mid = (lo + hi) / 2;
        if (slots[static_cast<size_t>(order[static_cast<size_t>(mid)])].id < id)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

SamplerVoice* SamplerVoiceTable::Find(int32_t id)
{
    const int k = LowerBound(id);
    if (k < count && At(k).id == id)
        return &At(k);
    return nullptr;
}

void SamplerVoiceTable::Reset(SamplerVoice& voice, int32_t id)
{
    // The region list's room moves aside so that resetting the rest neither
    // frees nor allocates.
    std::vector<SfzRegion> room = std::move(voice.regions);
    room.clear();
    voice = SamplerVoice{};
    voice.regions = std::move(room);
    voice.id = id;
}

SamplerVoice& SamplerVoiceTable::Add(int32_t id)
{
    if (SamplerVoice* existing = Find(id))
        return *existing;
    if (count == kCapacity)
    {
        int victim = 0;
        for (int k = 1; k < count; ++k)
        {
            const SamplerVoice& a = At(k);
            const SamplerVoice& b = At(victim);
            // A released voice at level 40 goes before a held one at 5; on a full tie the lowest
            // id goes.
            if ((a.released > b.released) || (a.released == b.released && a.level < b.level))
                victim = k;
        }
        Remove(At(victim).id);
    }
    int slot = 0;
    // Ends because a full table has just given up a slot.
    while (used[static_cast<size_t>(slot)])
        ++slot;
    used[static_cast<size_t>(slot)] = true;
    SamplerVoice& voice = slots[static_cast<size_t>(slot)];
    Reset(voice, id);
    // Looked up only now, since the removal above may have moved the position. Shifting from the
    // end keeps entries from being overwritten.
    const int k = LowerBound(id);
    for (int j = count; j > k; --j)
        order[static_cast<size_t>(j)] = order[static_cast<size_t>(j - 1)];
    order[static_cast<size_t>(k)] = slot;
    ++count;
    return voice;
}

void SamplerVoiceTable::Remove(int32_t id)
{
    const int k = LowerBound(id);
    if (k >= count || At(k).id != id)
        return;
    const int slot = order[static_cast<size_t>(k)];
    // Clearing keeps the list's capacity for the slot's next voice.
    slots[static_cast<size_t>(slot)].regions.clear();
    used[static_cast<size_t>(slot)] = false;
    for (int j = k; j + 1 < count; ++j)
        order[static_cast<size_t>(j)] = order[static_cast<size_t>(j + 1)];
    --count;
}

void SamplerVoiceTable::Clear()
{
    for (int k = 0; k < count; ++k)
    {
        const int slot = order[static_cast<size_t>(k)];
        slots[static_cast<size_t>(slot)].regions.clear();
        used[static_cast<size_t>(slot)] = false;
    }
    count = 0;
}
