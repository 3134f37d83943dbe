#pragma once

#include <cstdint>

// The step grids' own source of 15-bit random numbers (0..32767): a linear
// congruential generator with a fixed seed, so every module draws the same
// sequence after creation whatever the C library's generator and RAND_MAX.
// Not thread-safe: one instance per module, used on the audio thread only.
class StepRandom
{
public:
    static constexpr int32_t kRange = 32768;

    int32_t Next()
    {
        state = state * 214013u + 2531011u;
        return static_cast<int32_t>((state >> 16) & 0x7FFFu);
    }
    // A uniform number in [0, 1): the next 15-bit number / 32768.
    float NextUnit() { return static_cast<float>(Next()) / static_cast<float>(kRange); }

private:
    uint32_t state = 1;
};
