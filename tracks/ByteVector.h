#pragma once

#include <cstddef>
#include <cstdint>

// Byte storage handed out by an allocator that never frees single pieces.
namespace ByteVector
{
// Where recorded data is placed: bytes in use, bytes still free, and pieces
// handed out from the free part. Null means the piece does not fit; nothing
// changes then.
class Allocator
{
public:
    virtual ~Allocator() = default;
    virtual int64_t Used() const = 0;
    virtual int64_t Available() const = 0;
    virtual uint8_t* Allocate(int64_t bytes) = 0;
    // count floats (4 count bytes).
    virtual float* AllocateFloats(int64_t count) = 0;
};

// A bump allocator over a buffer it does not own: each piece follows the one
// before it. Rewind hands the whole buffer out again; the caller must know
// that nothing reads the earlier pieces any more. No locks, no allocation:
// one thread at a time.
class StackAllocator : public Allocator
{
public:
    StackAllocator(uint8_t* storage, int64_t capacityBytes);

    int64_t Used() const override;
    int64_t Available() const override;
    // Refuses a piece that would reach or pass the end of the buffer, and a
    // negative size.
    uint8_t* Allocate(int64_t bytes) override;
    float* AllocateFloats(int64_t count) override;
    void Rewind() { current = begin; }

private:
    uint8_t* begin;
    uint8_t* current;
    int64_t capacity;
};
} // namespace ByteVector
