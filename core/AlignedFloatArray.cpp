/*
 * Hands out zeroed floats at a 16-byte boundary inside a larger heap block, so data is for access
 * while allocation is the pointer to free.
 */
#include "core/AlignedFloatArray.h"

#include <cstring>
#include <utility>

AlignedFloatArray::AlignedFloatArray(uint32_t n) : count(n)
{
    allocation = new float[(size_t)n + 16];
    auto address = reinterpret_cast<uintptr_t>(allocation);
    // Rounding up skips at most 15 bytes, well within the 16 spare floats: address 0x1008 gives
    // 0x1010.
    data = reinterpret_cast<float*>((address + 15) & ~uintptr_t(15));
    std::memset(data, 0, sizeof(float) * n);
}

AlignedFloatArray::~AlignedFloatArray()
{
    if (owned)
        delete[] allocation;
}

// owned is copied, not cleared; the source's null allocation makes its later delete[] do nothing.
AlignedFloatArray::AlignedFloatArray(AlignedFloatArray&& other) noexcept
    : count(std::exchange(other.count, 0u)), data(std::exchange(other.data, nullptr)),
      allocation(std::exchange(other.allocation, nullptr)), owned(other.owned)
{
}

AlignedFloatArray& AlignedFloatArray::operator=(AlignedFloatArray&& other) noexcept
{
    if (this != &other)
    {
        if (owned)
            delete[] allocation;
        count = std::exchange(other.count, 0u);
        data = std::exchange(other.data, nullptr);
        allocation = std::exchange(other.allocation, nullptr);
        owned = other.owned;
    }
    return *this;
}
