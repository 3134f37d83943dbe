#pragma once

#include <cstdint>

// Which output voice renders which input voice: input voice id -> output voice
// id, ordered by input id. A fixed table of 16 entries kept inline, so a
// converter that owns one never allocates on the audio thread; a note stream
// never needs more (at most 8 output voices are mapped after a frame, and one
// frame can start at most 8 more). Not thread-safe: one owner, one thread.
class VoiceIdMap
{
public:
    static constexpr int kCapacity = 16;

    int size() const { return count; }
    bool empty() const { return count == 0; }
    bool full() const { return count >= kCapacity; }
    void clear() { count = 0; }

    // The output id mapped to the input id; false (out untouched) when none.
    bool Find(int32_t inputId, int32_t& outputId) const;
    bool Contains(int32_t inputId) const;
    // Maps the input id, replacing an existing entry; false when the id is new
    // and the table is full.
    bool Set(int32_t inputId, int32_t outputId);
    void Erase(int32_t inputId);
    // Whether some entry whose input id is among ids maps to outputId.
    bool MapsTo(int32_t outputId, const int32_t* inputIds, int idCount) const;
    // Keeps only the entries whose input id is among ids.
    void KeepOnly(const int32_t* inputIds, int idCount);

    int32_t InputIdAt(int i) const { return inputs[i]; }
    int32_t OutputIdAt(int i) const { return outputs[i]; }

private:
    int LowerBound(int32_t inputId) const;

    int count = 0;
    int32_t inputs[kCapacity] = {};
    int32_t outputs[kCapacity] = {};
};
