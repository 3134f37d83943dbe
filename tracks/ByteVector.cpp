/*
 * Hands out consecutive pieces of a caller's buffer by moving one pointer forward.
 */
#include "tracks/ByteVector.h"

namespace ByteVector
{
StackAllocator::StackAllocator(uint8_t* storage, int64_t capacityBytes)
    : begin(storage), current(storage), capacity(storage != nullptr && capacityBytes > 0 ? capacityBytes : 0)
{
}

int64_t StackAllocator::Used() const
{
    return current - begin;
}

int64_t StackAllocator::Available() const
{
    return capacity - Used();
}

uint8_t* StackAllocator::Allocate(int64_t bytes)
{
    // With null storage the capacity is 0, so even 0 bytes are refused; with 16 bytes and 8 used,
    // 7 more fit but 8 do not.
    if (bytes < 0 || Used() + bytes >= capacity)
        return nullptr;
    uint8_t* piece = current;
    current += bytes;
    return piece;
}

float* StackAllocator::AllocateFloats(int64_t count)
{
    // Dividing the capacity keeps 4 * count from overflowing for a huge count.
    if (count < 0 || count > capacity / 4)
        return nullptr;
    return reinterpret_cast<float*>(Allocate(4 * count));
}
} // namespace ByteVector
