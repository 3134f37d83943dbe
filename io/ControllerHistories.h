#pragma once

#include "core/Modulator.h"

#include <array>
#include <atomic>

// Per MIDI controller 0..127, the values of the last 64 engine blocks (0..1,
// oldest first, newest at index 63) and the latch states of the same blocks
// (0 or 1): what the kind-110 controller records of the MIDI input modules
// read. A latch state flips when its controller's value rises through one
// half (newest above 0.5, the one before at most 0.5); a fall leaves it.
//
// Threads: Advance on the audio thread, once per block; the histories are
// read in place by controller records on any thread. Every entry is an atomic
// float, written and read whole without a lock (a reader may see a value one
// block old). Nothing here allocates.
class ControllerHistories
{
public:
    static constexpr int kControllers = 128;
    static constexpr int kHistory = kModulatorTargetHistory; // 64 blocks, newest last

    // The newest value of every controller into values[0..127].
    void NewestValues(float* values) const;
    // Appends values[c] to every controller's history, dropping the oldest,
    // then moves every latch history on by one block.
    void Advance(const float* values);

    const std::atomic<float>* ValueHistory(int controller) const { return values[Clamp(controller)].data(); }
    const std::atomic<float>* LatchHistory(int controller) const { return latches[Clamp(controller)].data(); }
    float Newest(int controller) const { return Entry(values, controller, kHistory - 1); }
    float Previous(int controller) const { return Entry(values, controller, kHistory - 2); }

    static int Clamp(int controller) { return controller < 0 ? 0 : (controller > 127 ? 127 : controller); }

private:
    using History = std::array<std::atomic<float>, kHistory>;
    using Histories = std::array<History, kControllers>;

    static float Entry(const Histories& histories, int controller, int i)
    {
        return histories[static_cast<size_t>(Clamp(controller))][static_cast<size_t>(i)].load(
            std::memory_order_relaxed);
    }
    // Drops the oldest entry and appends newest.
    static void Shift(History& history, float newest);

    Histories values{};
    Histories latches{};
};
