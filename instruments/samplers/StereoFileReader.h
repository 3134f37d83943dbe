#pragma once

#include "instruments/samplers/RipperTakeList.h"

#include <cstddef>
#include <cstdint>

// Reads the bytes of one ".stereo" file (the format TakeList::Encode writes:
// note, velocity, n, n left floats, m, m right floats, little-endian).
//
// Both counts are checked against the bytes before anything is copied: a
// file whose counts claim more samples than it holds is refused instead of
// read past its end. A right channel shorter than the left is refused too
// (the player reads both at the same frames); a longer one keeps its first n
// frames. Bytes after the right channel are ignored.
//
// Threads: any; it only fills `out` (which allocates).
bool ReadStereoFile(const uint8_t* bytes, size_t size, StereoSample& out);
