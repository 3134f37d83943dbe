#pragma once

#include "core/ByteBuffer.h"

#include <cstdint>
#include <string>
#include <vector>

// One recorded note: its MIDI note, velocity and the raw stereo samples, left
// and right always of the same length.
struct StereoSample
{
    int32_t note = 0;
    int32_t velocity = 0;
    std::vector<float> left;
    std::vector<float> right;
};

namespace Ripper
{
// The takes of one recording session, in the order they were created. A take
// is extended while its (note, velocity) pair comes block after block, and
// recorded anew when the pair comes back after another pair.
//
// A take keeps at most kMaxTakeFrames frames; what comes later is dropped.
//
// Threads: one thread at a time (the recorder's analysis thread, then the
// thread that destroys the recorder); nothing here is for the audio thread.
class TakeList
{
public:
    // 2^21 frames: 43.7 s at 48 kHz, 16 MiB per take.
    static constexpr size_t kMaxTakeFrames = size_t(1) << 21;

    TakeList();

    void AppendBlock(int note, int velocity, const float* left, const float* right, int frames);
    const std::vector<StereoSample>& GetTakes() const { return takes; }
    bool IsEmpty() const { return takes.empty(); }

    // The ".stereo" bytes of a take: note, velocity (int32), n (uint32), n
    // left floats, n (uint32), n right floats, little-endian.
    static void Encode(const StereoSample& take, ByteBuffer& out);
    // "52_97.stereo" for note 52 at velocity 97.
    static std::string FileName(const StereoSample& take);

private:
    std::vector<StereoSample> takes;
    int lastNote = 0;
    int lastVelocity = 0;
};
} // namespace Ripper
