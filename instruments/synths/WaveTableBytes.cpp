/*
 * Turns built-in bytes into samples.
 */
#include "instruments/synths/WaveTableBytes.h"

std::vector<int16_t> DecodeWaveTable(const unsigned char* bytes, size_t size, int minimum)
{
    // An odd last byte is dropped: 7 bytes give 3 samples.
    const size_t count = size / 2;
    std::vector<int16_t> table(count > (size_t)minimum ? count : (size_t)minimum, 0);
    for (size_t i = 0; i < count; ++i)
        table[i] = (int16_t)(uint16_t)(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return table;
}
