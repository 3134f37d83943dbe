/*
 * Appends binary values to a heap block that grows on demand. A writer first reserves room, then
 * stores at size and advances it without further checks. Small writes grow by doubling, raw byte
 * runs by just their length, and both paths end in Reallocate, which moves the block, so a pointer
 * into data does not survive a write that grows it. Sizes are computed in 64 bits and tested
 * against the 32-bit limit before they are narrowed.
 */
#include "core/ByteBuffer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

namespace
{
constexpr int64_t maxCapacity = std::numeric_limits<int32_t>::max();

[[noreturn]] void ThrowTooLarge()
{
    throw std::length_error("ByteBuffer: more than 2 GB requested");
}
} // namespace

ByteBuffer::ByteBuffer() : data(new uint8_t[initialCapacity]), size(0), capacity(initialCapacity)
{
}

ByteBuffer::~ByteBuffer()
{
    delete[] data;
}

ByteBuffer::ByteBuffer(const ByteBuffer& other)
    : data(new uint8_t[other.capacity]), size(other.size), capacity(other.capacity)
{
    // Copies the whole capacity, so bytes beyond size come along too.
    std::memcpy(data, other.data, static_cast<size_t>(capacity));
}

ByteBuffer& ByteBuffer::operator=(const ByteBuffer& other)
{
    if (this == &other)
        return *this;
    // Allocate first: the source is read before the own block goes away, and
    // a failed allocation leaves this buffer as it was.
    uint8_t* copy = new uint8_t[other.capacity];
    std::memcpy(copy, other.data, static_cast<size_t>(other.capacity));
    delete[] data;
    data = copy;
    size = other.size;
    capacity = other.capacity;
    return *this;
}

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept : data(other.data), size(other.size), capacity(other.capacity)
{
    // The moved-from buffer stays usable: it keeps a fresh small block when
    // one can be had, otherwise it is empty until its next write.
    other.data = new (std::nothrow) uint8_t[initialCapacity];
    other.size = 0;
    other.capacity = other.data != nullptr ? initialCapacity : 0;
}

// Swapping needs no allocation and so cannot fail: the source receives this buffer's old block,
// marked empty, and can be written to again.
ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept
{
    if (this != &other)
    {
        std::swap(data, other.data);
        std::swap(size, other.size);
        std::swap(capacity, other.capacity);
        other.size = 0;
    }
    return *this;
}

int64_t ByteBuffer::DoubledCapacity(int32_t currentCapacity, int64_t needed)
{
    // needed equal to the limit is refused as well, because the capacity has to stay greater than
    // the size.
    if (needed < 0 || needed >= maxCapacity)
        return -1;
    // Starts from at least 1, since doubling a capacity of 0 would never end. Capacity 64 with 64
    // bytes needed gives 128; with 200 needed it gives 256.
    int64_t grown = std::max<int64_t>(currentCapacity, 1);
    while (needed >= grown)
        grown *= 2;
    // Doubling 2^30 gives 2^31, one more than an int32_t holds; the limit itself still exceeds
    // needed here.
    return std::min(grown, maxCapacity);
}

void ByteBuffer::Reallocate(int64_t newCapacity)
{
    if (newCapacity <= 0 || newCapacity > maxCapacity)
        ThrowTooLarge();
    // Allocates before freeing, so an exception from new leaves the buffer as it was.
    uint8_t* grown = new uint8_t[static_cast<size_t>(newCapacity)];
    if (data != nullptr && capacity > 0)
        std::memcpy(grown, data, static_cast<size_t>(std::min<int64_t>(capacity, newCapacity)));
    delete[] data;
    data = grown;
    capacity = static_cast<int32_t>(newCapacity);
}

void ByteBuffer::Reserve(int64_t count)
{
    const int64_t needed = static_cast<int64_t>(size) + count;
    if (needed < capacity)
        return;
    const int64_t grown = DoubledCapacity(capacity, needed);
    if (grown < 0)
        ThrowTooLarge();
    Reallocate(grown);
}

void ByteBuffer::ReserveExactly(int64_t count)
{
    const int64_t needed = static_cast<int64_t>(size) + count;
    if (needed < capacity)
        return;
    // Adds count to the capacity, not to the size, which keeps the existing slack: size 60,
    // capacity 64 and count 10 give 74, leaving 4 bytes free after the write.
    Reallocate(static_cast<int64_t>(capacity) + count);
}

void ByteBuffer::WriteByte(int32_t value)
{
    Reserve(1);
    data[size++] = static_cast<uint8_t>(value & 0xFF);
}

void ByteBuffer::WriteUInt16BigEndian(int32_t value)
{
    // Values outside the range saturate instead of losing high bits: 70000 is written as FF FF,
    // and 300 as 01 2C.
    const int32_t clamped = std::clamp(value, 0, 65535);
    Reserve(2);
    data[size++] = static_cast<uint8_t>(clamped >> 8);
    data[size++] = static_cast<uint8_t>(clamped & 0xFF);
}

void ByteBuffer::WriteFloat(float value)
{
    uint32_t bits = 0;
    // Takes the bit pattern, not the numeric value: 1.0f is 0x3F800000 and is stored as 00 00 80
    // 3F.
    std::memcpy(&bits, &value, sizeof bits);
    WriteUInt32(bits);
}

void ByteBuffer::WriteInt32(int32_t value)
{
    WriteUInt32(static_cast<uint32_t>(value));
}

void ByteBuffer::WriteUInt32(uint32_t value)
{
    Reserve(4);
    // Shifting makes the byte order independent of the host: 0x01020304 is stored as 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        data[size++] = static_cast<uint8_t>(value >> (8 * i));
}

void ByteBuffer::WriteInt64(uint64_t value)
{
    Reserve(8);
    for (int i = 0; i < 8; ++i)
        data[size++] = static_cast<uint8_t>(value >> (8 * i));
}

void ByteBuffer::WriteBytes(const void* bytes, int32_t count)
{
    if (count <= 0 || bytes == nullptr)
        return;
    // May free the old block before the copy below, so bytes must not point into this buffer.
    ReserveExactly(count);
    std::memcpy(data + size, bytes, static_cast<size_t>(count));
    size += count;
}

void ByteBuffer::WriteVectorBytes(const std::vector<uint8_t>& bytes)
{
    if (bytes.empty())
        return;
    // Tested while still a size_t; the narrowing cast to int32_t below depends on it.
    if (bytes.size() >= static_cast<size_t>(maxCapacity))
        ThrowTooLarge();
    Reserve(static_cast<int64_t>(bytes.size()));
    std::memcpy(data + size, bytes.data(), bytes.size());
    size += static_cast<int32_t>(bytes.size());
}

void ByteBuffer::WriteSizedBuffer(const ByteBuffer& other)
{
    // Read the source's size first: other may be this buffer.
    const int32_t count = other.size;
    WriteInt32(count);
    if (count <= 0)
        return;
    // Writing a buffer into itself needs a temporary copy, as WriteBytes may free its source. With
    // 3 bytes held, the result is 3 + 4 + 3 = 10 bytes.
    if (&other == this)
    {
        const std::vector<uint8_t> copy(data, data + count);
        WriteBytes(copy.data(), count);
    }
    else
    {
        WriteBytes(other.data, count);
    }
}

bool ByteBuffer::Expand(int32_t n)
{
    if (n < 0)
        return false;
    const int64_t newCapacity = static_cast<int64_t>(capacity) + n;
    if (newCapacity > maxCapacity)
        return false;
    // Reports a failed allocation by returning false, unlike Reallocate, which lets the exception
    // through.
    uint8_t* grown = new (std::nothrow) uint8_t[static_cast<size_t>(newCapacity)];
    if (grown == nullptr)
        return false;
    if (data != nullptr && capacity > 0)
        std::memcpy(grown, data, static_cast<size_t>(capacity));
    delete[] data;
    data = grown;
    capacity = static_cast<int32_t>(newCapacity);
    return true;
}
