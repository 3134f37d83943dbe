#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

// Seeds of the seeded impulse responses are 64-bit words saved as signed
// decimal text, so a seed with its top bit set reads back with a minus sign.
inline std::string SeedToText(uint64_t seed)
{
    return std::to_string(static_cast<int64_t>(seed));
}

// The saved text read back: signed decimal, or an unsigned decimal above the
// signed range; anything that is no number gives 0.
inline uint64_t ParseSeedText(const std::string& text)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(begin, &end, 10);
    if (end == begin)
        return 0;
    if (errno == ERANGE && value > 0)
    {
        errno = 0;
        const unsigned long long big = std::strtoull(begin, &end, 10);
        return errno == ERANGE ? 0 : static_cast<uint64_t>(big);
    }
    return static_cast<uint64_t>(value);
}
