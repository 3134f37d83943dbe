#include "io/ControllerHistories.h"

#include <cmath>

void ControllerHistories::NewestValues(float* out) const
{
    for (int c = 0; c < kControllers; ++c)
        out[c] = Newest(c);
}

void ControllerHistories::Shift(History& history, float newest)
{
    // Only the audio thread writes, so its own relaxed loads see its last
    // stores; readers on other threads see each entry whole.
    for (size_t i = 0; i + 1 < history.size(); ++i)
        history[i].store(history[i + 1].load(std::memory_order_relaxed), std::memory_order_relaxed);
    history[kHistory - 1].store(newest, std::memory_order_relaxed);
}

void ControllerHistories::Advance(const float* current)
{
    for (int c = 0; c < kControllers; ++c)
        Shift(values[static_cast<size_t>(c)], current[c]);
    for (int c = 0; c < kControllers; ++c)
    {
        // The newest latch state stays as it was unless its value rose
        // through one half in this block.
        History& latch = latches[static_cast<size_t>(c)];
        float state = latch[kHistory - 1].load(std::memory_order_relaxed);
        if (Newest(c) > 0.5f && Previous(c) <= 0.5f)
            state = std::lround(state) != 0 ? 0.0f : 1.0f;
        Shift(latch, state);
    }
}
