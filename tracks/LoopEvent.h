#pragma once

#include <cstdint>

namespace LiveTracks
{
constexpr int kLoopHarmonics = 11;

// One recorded note of a loop: where it starts (in 128-sample engine blocks
// from the loop start, moved 4 blocks earlier when it was recorded), how many
// frames it lasts and, per frame, its pitch (fractional MIDI note), its level
// (at least 1.0) and the amplitudes of its harmonics 1 to 11. The arrays live
// in the module's arena; the event does not own them.
struct LoopEvent
{
    int32_t start = 0;
    int32_t length = 0;
    float* pitch = nullptr;
    float* level = nullptr;
    float* harmonics = nullptr; // length rows of kLoopHarmonics
};
} // namespace LiveTracks
