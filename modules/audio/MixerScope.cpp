#include "modules/audio/MixerScope.h"

#include "core/OndrelFrame.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Mixer
{
MixerScope::MixerScope()
{
    std::memset(history, 0, sizeof history);
    std::memset(&current, 0, sizeof current);
    published.Write(current);
}

void MixerScope::Push(int bus, const float* left, const float* right, int n)
{
    if (bus < 0 || bus >= kChainBuses || n <= 0)
        return;
    n = std::min(n, kHistory);
    float* h = history[bus];
    std::memmove(h, h + n, sizeof(float) * static_cast<size_t>(kHistory - n));
    float* tail = h + (kHistory - n);
    for (int k = 0; k < n; ++k)
        tail[k] = left[k] + right[k];
}

void MixerScope::Follow(const OndrelFrame* frame, int frames, int sampleRate)
{
    if (frame == nullptr || frame->notes.count <= 0)
        return;
    position -= static_cast<float>(frames);
    if (std::lround(position) >= 0)
        return;
    const double period = static_cast<double>(sampleRate) / NoteToFrequency(frame->notes.voices[0].pitch.Newest());
    if (!(period >= 1.0) || !std::isfinite(period))
    {
        // No usable period (no sample rate yet, a pitch above half the
        // sample rate or no number at all): the trigger starts over rather
        // than adding periods that never bring it back to 0.
        position = 0.0f;
        return;
    }
    // The fewest whole periods that bring the position to -0.5 or above
    // (where it rounds to 0).
    const double missing = -0.5 - static_cast<double>(position);
    double periods = std::ceil(missing / period);
    double moved = static_cast<double>(position) + periods * period;
    if (std::lround(moved) < 0)
        moved += period;
    position = static_cast<float>(moved);
}

void MixerScope::Capture()
{
    const long r = std::lround(position);
    if (r < 0 || r >= kReach)
        return;
    for (int s = 0; s < kChainBuses; ++s)
    {
        double squares = 0.0;
        for (int k = 0; k < kPoints; ++k)
        {
            const float v = history[s][r + kStride * k];
            current.snapshots[s][k] = v;
            squares += static_cast<double>(v) * v;
        }
        current.levels[s] = static_cast<float>(std::sqrt(squares * 0.015625));
    }
    current.levels[kChainBuses] = 0.0f;
    published.TryWrite(current);
}
} // namespace Mixer
