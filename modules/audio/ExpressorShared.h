#pragma once

#include "modules/audio/ExpressorEntryPoints.h"

#include <atomic>
#include <cstdint>

// The expressor's program-wide parameters, shared by its parameter entries
// (ExpressorParameters.cpp) and its audio entries (ExpressorDsp.cpp).
// Any thread: every field is an atomic; a change bumps the generation, which
// the audio entries compare with the one they last applied.
namespace Expressor
{
struct SharedParameters
{
    std::atomic<double> values[kParameters] = {};
    std::atomic<uint32_t> generation{1};
    std::atomic<bool> prepared{false};
    std::atomic<float> meters[kMeters] = {};
};

// The one instance of the program.
SharedParameters& Shared();
// The parameter as last stored (0..1).
inline double Parameter(int i)
{
    return Shared().values[i].load(std::memory_order_relaxed);
}
} // namespace Expressor
