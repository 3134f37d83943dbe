#pragma once

// Decoding of the built-in wave tables of the sampled piano engines.

#include <cstddef>
#include <cstdint>
#include <vector>

// The signed 16-bit little-endian samples of BYTES, at least MINIMUM of them:
// a shorter table is padded with silence, so that every key group reads inside
// the table whatever was built in.
std::vector<int16_t> DecodeWaveTable(const unsigned char* bytes, size_t size, int minimum);
