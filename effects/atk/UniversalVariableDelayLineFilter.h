#pragma once

#include "effects/atk/TypedBaseFilter.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ATK
{
// A delay line whose delay, in fractional samples, comes per sample from input
// 1 (input 0 is the signal): the delayed signal r is a first-order all-pass
// interpolation between the samples D and D + 1 back (D the whole part of the
// delay, coefficient 1 - fraction); the line signal is
// x + feedback x (line signal centralDelay back), the output
// blend x (line signal) + feedforward x r. A delay of maxDelay or more counts
// as 0 whole samples plus its full value as fraction.
// The owner writes centralDelay and the three gains directly. Setup (every
// rate change) empties the line. The block arrays grow to the longest block
// seen and stay; after that a pass allocates nothing.
// Threads: as every filter of the graph; fields never written during a pass.
template <typename T>
class UniversalVariableDelayLineFilter : public TypedBaseFilter<T>
{
public:
    explicit UniversalVariableDelayLineFilter(int64_t maxDelay);
    ~UniversalVariableDelayLineFilter() override;

    // Empties the line (max delay zeros) and the interpolation memory; the
    // sample arrays are kept.
    void Setup() override;

    // Tap of the feedback path, in whole samples (below max delay).
    int64_t centralDelay = 0;
    T blend = 0;
    T feedback = 0;
    T feedforward = 1;

protected:
    void ProcessImpl(std::size_t samples) override;

private:
    struct Work
    {
        std::vector<T> delayed;             // r, one per block sample
        std::vector<T> line;                // max delay samples before the block, then the block's
        std::vector<int64_t> integerDelays; // one per block sample
        std::vector<T> fractionalDelays;    // one per block sample
        T last = 0;                         // the previous interpolated value
    };
    Work work;
    const int64_t maxDelay;
};

extern template class UniversalVariableDelayLineFilter<float>;
} // namespace ATK
