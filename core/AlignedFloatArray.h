#pragma once

#include <cstdint>

// An owned array of floats for the transforms: 16-byte aligned, all zero after
// creation. Not copyable; moving hands the block over.
class AlignedFloatArray
{
public:
    explicit AlignedFloatArray(uint32_t count);
    ~AlignedFloatArray();

    AlignedFloatArray(AlignedFloatArray&& other) noexcept;
    AlignedFloatArray& operator=(AlignedFloatArray&& other) noexcept;
    AlignedFloatArray(const AlignedFloatArray&) = delete;
    AlignedFloatArray& operator=(const AlignedFloatArray&) = delete;

    float& operator[](uint32_t i) { return data[i]; }
    const float& operator[](uint32_t i) const { return data[i]; }

    uint32_t count = 0;
    float* data = nullptr; // first 16-byte boundary in the allocation

private:
    float* allocation = nullptr; // count + 16 floats
    bool owned = true;
};
