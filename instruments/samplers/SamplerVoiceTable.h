#pragma once

#include "instruments/samplers/SamplerVoice.h"

#include <array>
#include <cstdint>

// The sampler's sounding voices by id, in a fixed number of slots made at
// construction: adding, finding, removing and walking them in ascending id
// order allocate and free nothing (each slot's region list keeps the room it
// was given). When every slot is taken, a new voice takes the slot of the
// quietest released voice, or else of the quietest voice.
//
// Threads: the audio thread, or any one thread while no audio runs.
class SamplerVoiceTable
{
public:
    static constexpr int kCapacity = 64;
    // Regions each slot holds without allocating.
    static constexpr int kRegionsPerVoice = 2;

    SamplerVoiceTable();

    // The voice with the id, or null.
    SamplerVoice* Find(int32_t id);
    // A voice with the id and every other field at its default, its region
    // list empty; the one with that id when it is there already.
    SamplerVoice& Add(int32_t id);
    void Remove(int32_t id);
    void Clear();

    int Count() const { return count; }
    // The k-th voice in ascending id order, k < Count().
    SamplerVoice& At(int k) { return slots[static_cast<size_t>(order[static_cast<size_t>(k)])]; }
    const SamplerVoice& At(int k) const { return slots[static_cast<size_t>(order[static_cast<size_t>(k)])]; }

private:
    // Position in order of the first voice whose id is not below id.
    int LowerBound(int32_t id) const;
    void Reset(SamplerVoice& voice, int32_t id);

    std::array<SamplerVoice, kCapacity> slots;
    std::array<int, kCapacity> order{}; // slot indices, ids ascending
    std::array<bool, kCapacity> used{};
    int count = 0;
};
