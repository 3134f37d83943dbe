#pragma once

#include "core/DspHelpers.h"
#include "effects/atk/TypedBaseFilter.h"

#include <cstddef>
#include <memory>

// The chorus's modulation smoother: each input sample through a four-pole
// ladder low-pass (no resonance) at `cutoff` Hz, times 80, clipped to
// -0.99 .. 0.99, on every port. The ladder memory starts from zero at every
// Setup (rate change) and is made there: processing before the first rate
// is set is outside its contract. The owner writes `cutoff` directly (20 kHz
// at construction).
// Threads: as every filter of the graph; cutoff never written during a pass.
template <typename T>
class MyLowpassFilter : public ATK::TypedBaseFilter<T>
{
public:
    MyLowpassFilter();
    ~MyLowpassFilter() override;

    T cutoff = 20000;

protected:
    void OnSetup() override;
    void ProcessImpl(std::size_t samples) override;

private:
    std::unique_ptr<LadderFilter> ladder;
};

extern template class MyLowpassFilter<float>;
