/*
 * Pins down the growth rule, the byte order and the copy behaviour of ByteBuffer, whose data, size
 * and capacity fields are read directly. Contents are compared through Bytes, which copies just
 * the first size bytes, so unused capacity never enters a comparison. Growth is checked in two
 * ways: by real writes on small buffers, and by calling the static DoubledCapacity with sizes near
 * 2^31, where no buffer is involved.
 */
#include "core/ByteBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

namespace
{
std::vector<uint8_t> Bytes(const ByteBuffer& b)
{
    return std::vector<uint8_t>(b.data, b.data + b.size);
}
} // namespace

TEST(ByteBuffer, DoublesWhenTheLastByteWouldBeFilled)
{
    ByteBuffer b;
    EXPECT_EQ(b.capacity, 64);
    EXPECT_EQ(b.size, 0);
    for (int i = 0; i < 63; ++i)
        b.WriteByte(i);
    EXPECT_EQ(b.capacity, 64);
    // The 64th byte would bring size up to the capacity of 64, and that already doubles the block:
    // the write leaves spare room instead of filling the last byte.
    b.WriteByte(63);
    EXPECT_EQ(b.capacity, 128);
    ASSERT_EQ(b.size, 64);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(b.data[i], i);
}

TEST(ByteBuffer, WriteBytesGrowsByExactlyTheCount)
{
    std::vector<uint8_t> block(1000);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<uint8_t>(i * 7);
    ByteBuffer b;
    b.WriteBytes(block.data(), 1000);
    // 64 + 1000: a block write adds its own count to the capacity, even though 64 bytes were still
    // free.
    EXPECT_EQ(b.capacity, 1064);
    EXPECT_EQ(Bytes(b), block);
    b.WriteBytes(block.data(), 0);
    b.WriteBytes(block.data(), -3);
    EXPECT_EQ(b.size, 1000);
    // The next fixed-size value doubles again.
    for (int i = 0; i < 64; ++i)
        b.WriteByte(1);
    // 1000 + 64 bytes reach the capacity of 1064 exactly, so the last of these writes doubles it
    // to 2128.
    EXPECT_EQ(b.capacity, 2128);
}

TEST(ByteBuffer, LittleEndianValues)
{
    ByteBuffer b;
    b.WriteByte(0x1FF);
    b.WriteInt32(-2);
    b.WriteUInt32(0x12345678u);
    b.WriteInt64(0x0102030405060708ull);
    b.WriteFloat(1.0f);
    b.WriteFloat(-2.5f);
    // In write order: 0x1FF cut to its low byte, -2 in two's complement, the integers low byte
    // first, then the float bits 0x3F800000 and 0xC0200000.
    const std::vector<uint8_t> expected = {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0x78, 0x56, 0x34, 0x12, 0x08, 0x07, 0x06, 0x05,
                                           0x04, 0x03, 0x02, 0x01, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x20, 0xC0};
    EXPECT_EQ(Bytes(b), expected);
}

TEST(ByteBuffer, BigEndianUInt16IsClamped)
{
    struct Case
    {
        int32_t value;
        uint8_t hi, lo;
    };
    // Values are limited to 0..65535 before the split. Cutting 70000 to 16 bits instead would give
    // 0x1170.
    const Case cases[] = {{-5, 0x00, 0x00},    {70000, 0xFF, 0xFF}, {0x1234, 0x12, 0x34},
                          {65535, 0xFF, 0xFF}, {0, 0, 0},           {std::numeric_limits<int32_t>::min(), 0, 0}};
    for (const Case& c : cases)
    {
        ByteBuffer b;
        b.WriteUInt16BigEndian(c.value);
        EXPECT_EQ(Bytes(b), (std::vector<uint8_t>{c.hi, c.lo})) << c.value;
    }
}

TEST(ByteBuffer, SizedBufferAndVector)
{
    ByteBuffer inner;
    inner.WriteByte(0xAA);
    inner.WriteByte(0xBB);
    ByteBuffer empty;
    ByteBuffer b;
    b.WriteSizedBuffer(inner);
    b.WriteSizedBuffer(empty);
    b.WriteVectorBytes({1, 2, 3});
    // A sized buffer carries a four-byte little-endian length, which is all that an empty one
    // leaves; vector bytes get no prefix.
    EXPECT_EQ(Bytes(b), (std::vector<uint8_t>{2, 0, 0, 0, 0xAA, 0xBB, 0, 0, 0, 0, 1, 2, 3}));

    // A buffer written into itself copies what it held before.
    b.Clear();
    b.WriteByte(9);
    b.WriteSizedBuffer(b);
    // The prefix is 1, the size before the prefix itself was added; a size read after that would
    // be 5.
    EXPECT_EQ(Bytes(b), (std::vector<uint8_t>{9, 1, 0, 0, 0, 9}));
}

TEST(ByteBuffer, ClearKeepsTheBlockAndExpandGrowsExactly)
{
    ByteBuffer b;
    for (int i = 0; i < 200; ++i)
        b.WriteByte(i);
    const int32_t capacity = b.capacity;
    b.Clear();
    EXPECT_EQ(b.size, 0);
    EXPECT_EQ(b.capacity, capacity);

    b.WriteByte(42);
    ASSERT_TRUE(b.Expand(100));
    EXPECT_EQ(b.capacity, capacity + 100);
    EXPECT_EQ(b.size, 1);
    EXPECT_EQ(b.data[0], 42);
    // Refused requests return false and leave the capacity alone: a negative count, and one whose
    // sum with the present capacity exceeds 32 bits.
    EXPECT_FALSE(b.Expand(-1));
    EXPECT_FALSE(b.Expand(std::numeric_limits<int32_t>::max()));
    EXPECT_EQ(b.capacity, capacity + 100);
}

TEST(ByteBuffer, CopiesAreIndependentAndSelfAssignmentKeepsTheBytes)
{
    ByteBuffer a;
    for (int i = 0; i < 100; ++i)
        a.WriteByte(i);
    ByteBuffer b;
    b.WriteByte(7);
    b = a;
    EXPECT_EQ(b.capacity, a.capacity);
    EXPECT_EQ(Bytes(b), Bytes(a));
    a.WriteByte(1);
    EXPECT_EQ(b.size, 100);

    ByteBuffer& same = b;
    b = same; // must not read the freed block (ASan build checks this)
    ASSERT_EQ(b.size, 100);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(b.data[i], i);

    ByteBuffer c(b);
    EXPECT_EQ(Bytes(c), Bytes(b));
    ByteBuffer d(std::move(c));
    EXPECT_EQ(Bytes(d), Bytes(b));
    c.WriteByte(5); // a moved-from buffer is still usable
    EXPECT_EQ(Bytes(c), std::vector<uint8_t>{5});
}

TEST(ByteBuffer, GrowthStaysWithin32Bits)
{
    const int32_t maxSize = std::numeric_limits<int32_t>::max();
    EXPECT_EQ(ByteBuffer::DoubledCapacity(64, 64), 128);
    EXPECT_EQ(ByteBuffer::DoubledCapacity(64, 1000), 1024);
    // Doubling 1.5 GB would pass 2^31: the capacity stops at the largest size.
    EXPECT_EQ(ByteBuffer::DoubledCapacity(1 << 30, (1 << 30) + 5), maxSize);
    // The largest need that is accepted; a need of maxSize itself, just below, would leave no
    // spare byte and gives -1.
    EXPECT_EQ(ByteBuffer::DoubledCapacity(1 << 30, int64_t{maxSize} - 1), maxSize);
    // A write that cannot fit a 32-bit size is refused, not wrapped.
    EXPECT_EQ(ByteBuffer::DoubledCapacity(1 << 30, maxSize), -1);
    EXPECT_EQ(ByteBuffer::DoubledCapacity(1 << 30, int64_t{1} << 40), -1);
}
