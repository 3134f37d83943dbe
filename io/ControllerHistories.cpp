#include "io/ControllerHistories.h"

#include <cmath>
#include <cstring>

void ControllerHistories::NewestValues(float* out) const
{
    for (int c = 0; c < kControllers; ++c)
        out[c] = values[static_cast<size_t>(c)][kHistory - 1];
}

void ControllerHistories::Advance(const float* current)
{
    constexpr size_t kMoved = (kHistory - 1) * sizeof(float);
    for (int c = 0; c < kControllers; ++c)
    {
        float* history = values[static_cast<size_t>(c)].data();
        std::memmove(history, history + 1, kMoved);
        history[kHistory - 1] = current[c];
    }
    for (int c = 0; c < kControllers; ++c)
    {
        // The newest latch state stays as it was unless its value rose
        // through one half in this block.
        float* latch = latches[static_cast<size_t>(c)].data();
        std::memmove(latch, latch + 1, kMoved);
        const float* history = values[static_cast<size_t>(c)].data();
        if (history[kHistory - 1] > 0.5f && history[kHistory - 2] <= 0.5f)
            latch[kHistory - 1] = std::lround(latch[kHistory - 1]) != 0 ? 0.0f : 1.0f;
    }
}
