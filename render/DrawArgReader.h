#pragma once

#include <cstdint>
#include <cstring>

// Reads the arguments of one draw command from a list's bytes without ever
// reading past its end: every read first checks that its bytes are there, and
// a command whose arguments are cut off reports it through ok() so that the
// player stops. Little-endian unless the name says otherwise.
class DrawArgReader
{
public:
    DrawArgReader(const uint8_t* data, int32_t size, int32_t offset) : bytes(data), end(size), pos(offset) {}

    bool ok() const { return good; }
    int32_t Offset() const { return pos; }
    int64_t Remaining() const { return good && pos <= end ? static_cast<int64_t>(end) - pos : 0; }

    // True when n more bytes are there; otherwise marks the command cut off.
    bool Need(int64_t n)
    {
        if (!good || n < 0 || n > Remaining())
            good = false;
        return good;
    }

    uint8_t U8()
    {
        if (!Need(1))
            return 0;
        return bytes[pos++];
    }
    int32_t U16BE()
    {
        if (!Need(2))
            return 0;
        const int32_t value = (static_cast<int32_t>(bytes[pos]) << 8) | bytes[pos + 1];
        pos += 2;
        return value;
    }
    int32_t I32()
    {
        if (!Need(4))
            return 0;
        uint32_t value = 0;
        for (int k = 3; k >= 0; --k)
            value = (value << 8) | bytes[pos + k];
        pos += 4;
        return static_cast<int32_t>(value);
    }
    float F32()
    {
        const uint32_t bits = static_cast<uint32_t>(I32());
        float value = 0.0f;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    // Skips n bytes.
    void Skip(int64_t n)
    {
        if (Need(n))
            pos += static_cast<int32_t>(n);
    }
    // The NUL-terminated text at the offset; leaves the offset on the NUL when
    // stopAtNul is set, else past it. A text without its NUL is cut off.
    const char* Text(bool stopAtNul)
    {
        if (!good)
            return "";
        const void* nul = std::memchr(bytes + pos, 0, static_cast<size_t>(Remaining()));
        if (nul == nullptr)
        {
            good = false;
            return "";
        }
        const char* text = reinterpret_cast<const char*>(bytes + pos);
        pos = static_cast<int32_t>(static_cast<const uint8_t*>(nul) - bytes) + (stopAtNul ? 0 : 1);
        return text;
    }

private:
    const uint8_t* bytes;
    int32_t end;
    int32_t pos;
    bool good = true;
};
