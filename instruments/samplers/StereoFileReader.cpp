/*
 * Decodes a two-channel sample by checking the whole layout first and copying only then, so a
 * refused file leaves `out` untouched.
 */
#include "instruments/samplers/StereoFileReader.h"

#include <cstdint>
#include <cstring>

namespace
{
uint32_t ReadWord(const uint8_t* p)
{
    // Built byte by byte, the word depends on neither the host's byte order nor the alignment of
    // p.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

void ReadFloats(const uint8_t* p, uint32_t count, std::vector<float>& out)
{
    out.resize(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t word = ReadWord(p + 4 * static_cast<size_t>(i));
        // Copies the bit pattern; a cast would convert the integer's value instead.
        std::memcpy(&out[i], &word, sizeof(float));
    }
}
} // namespace

bool ReadStereoFile(const uint8_t* bytes, size_t size, StereoSample& out)
{
    if (bytes == nullptr || size < 12)
        return false;
    const uint64_t n = ReadWord(bytes + 8);
    if (n > static_cast<uint64_t>(INT32_MAX))
        return false;
    // 64-bit sums: a forged count cannot wrap the offsets.
    const uint64_t rightCountAt = 12 + 4 * n;
    // The right count must lie inside the file before it is read. With n = 2 it sits at byte 20,
    // and m = 2 then needs 32 bytes in all.
    if (rightCountAt + 4 > size)
        return false;
    const uint64_t m = ReadWord(bytes + rightCountAt);
    if (m < n || rightCountAt + 4 + 4 * m > size)
        return false;
    out.note = static_cast<int32_t>(ReadWord(bytes));
    out.velocity = static_cast<int32_t>(ReadWord(bytes + 4));
    ReadFloats(bytes + 12, static_cast<uint32_t>(n), out.left);
    ReadFloats(bytes + rightCountAt + 4, static_cast<uint32_t>(n), out.right);
    return true;
}
