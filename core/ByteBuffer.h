#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The one growable byte array of the program. Binary writers (draw lists,
// packets, archive images) append little-endian values; the state-text writers
// append NUL-terminated text pieces that ToIndentedText turns into the text
// stored in files. One thread at a time uses a buffer.
//
// Invariant: 0 <= size < capacity after every operation (a write that would
// make size reach capacity grows the block first).
class ByteBuffer
{
public:
    static constexpr int32_t initialCapacity = 64;

    ByteBuffer();
    ~ByteBuffer();
    ByteBuffer(const ByteBuffer& other);
    ByteBuffer& operator=(const ByteBuffer& other);
    ByteBuffer(ByteBuffer&& other) noexcept;
    ByteBuffer& operator=(ByteBuffer&& other) noexcept;

    // Binary writers (all append at size and advance it).
    void WriteByte(int32_t value);                     // the low byte
    void WriteUInt16BigEndian(int32_t value);          // clamped to 0..65535, high byte first
    void WriteFloat(float value);                      // IEEE-754 single, little-endian
    void WriteInt32(int32_t value);                    // little-endian
    void WriteUInt32(uint32_t value);                  // little-endian
    void WriteInt64(uint64_t value);                   // little-endian
    void WriteBytes(const void* bytes, int32_t count); // count <= 0 writes nothing
    void WriteVectorBytes(const std::vector<uint8_t>& bytes);
    void WriteSizedBuffer(const ByteBuffer& other); // i32 size, then the bytes
    // The draw lists' Region command: code 1, then x, y, w, h as big-endian
    // 16-bit pixels clamped to 0..65535 (defined in core/DrawList.cpp).
    void WriteRegionHeader(int32_t x, int32_t y, int32_t w, int32_t h);

    // size becomes 0; the block is kept so a reused buffer stops allocating.
    void Clear() { size = 0; }

    // Grows the block by exactly n bytes (n >= 0). False when the new block
    // cannot be allocated or would not fit 32 bits; the buffer is then unchanged.
    bool Expand(int32_t n);

    // State-text writers: each piece is a text followed by its NUL byte.
    // Integers are written as "%d", floating values as "%.2f" with a dot
    // whatever the process locale.
    void WriteString(const char* text);
    void WriteIntText(int32_t value);
    void WriteFloatText(double value, bool newline);
    // The key already holds its separator ("cc : "); the value follows it on
    // the same line. WriteKeyText refuses (writes nothing, logs, returns
    // false) a value that would break the text: a double quote anywhere but
    // as the first and last character of a quoted value.
    void WriteKeyInt(const char* key, int32_t value, bool newline);
    void WriteKeyFloat(const char* key, double value, bool newline);
    bool WriteKeyText(const char* key, const char* value, bool newline);

    // Pretty printer: the state text with every NUL turned into the current
    // indentation (three blanks per block depth). depth is the caller's
    // starting depth and is left at the depth reached after the last byte.
    std::string ToIndentedTextAtDepth(int32_t& depth) const;
    std::string ToIndentedText() const;

    // The capacity a buffer of the given capacity grows to by doubling until
    // it exceeds `needed` bytes; -1 when that cannot fit a 32-bit size.
    static int64_t DoubledCapacity(int32_t capacity, int64_t needed);

    uint8_t* data = nullptr;
    int32_t size = 0;
    int32_t capacity = 0;

private:
    // Makes room for `count` more bytes: doubles while size + count >= capacity.
    void Reserve(int64_t count);
    // Makes room for `count` more bytes by growing exactly by count.
    void ReserveExactly(int64_t count);
    void Reallocate(int64_t newCapacity);
    void WriteStringPiece(const char* text);
};
