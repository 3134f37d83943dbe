/*
 * Delays a signal by an amount that varies per sample, reading from one contiguous buffer that
 * holds the history followed by the current block. ProcessImpl slides the history to the front,
 * splits the delays into whole and fractional parts, then runs a recursion whose line and last
 * interpolated value carry over to the next pass.
 */
#include "effects/atk/UniversalVariableDelayLineFilter.h"

#include <algorithm>

namespace ATK
{
template <typename T>
UniversalVariableDelayLineFilter<T>::UniversalVariableDelayLineFilter(int64_t maxDelay_)
    : TypedBaseFilter<T>(2, 1), maxDelay(maxDelay_)
{
    work.line.assign(static_cast<std::size_t>(maxDelay), T(0));
}

template <typename T>
UniversalVariableDelayLineFilter<T>::~UniversalVariableDelayLineFilter() = default;

template <typename T>
void UniversalVariableDelayLineFilter<T>::Setup()
{
    work.line.assign(static_cast<std::size_t>(maxDelay), T(0));
    work.last = 0;
}

template <typename T>
void UniversalVariableDelayLineFilter<T>::ProcessImpl(std::size_t samples)
{
    const auto n = static_cast<int64_t>(samples);
    const int64_t M = maxDelay;
    const T* x = this->inputs[0];
    const T* d = this->inputs[1];
    T* y = this->outputs[0];

    // The last M line samples move to the front; the block's follow them.
    auto& line = work.line;
    const auto length = static_cast<int64_t>(line.size());
    // This must come before the resize, which for a shorter block would cut off the newest
    // samples.
    std::copy(line.begin() + (length - M), line.end(), line.begin());
    work.delayed.resize(samples);
    work.integerDelays.resize(samples);
    work.fractionalDelays.resize(samples);
    line.resize(static_cast<std::size_t>(M + n));

    for (int64_t i = 0; i < n; ++i)
    {
        auto whole = static_cast<int64_t>(d[i]);
        // With whole at most M - 1, the index j - 1 below stays at 0 or above.
        if (whole >= M)
            whole = 0;
        work.integerDelays[i] = whole;
        work.fractionalDelays[i] = d[i] - static_cast<T>(whole);
    }

    T last = work.last;
    for (int64_t i = 0; i < n; ++i)
    {
        const int64_t j = M + i - work.integerDelays[i];
        // A delay of 3.25 gives 0.75 * (sample 3 back - last) + sample 4 back.
        const T r = (1 - work.fractionalDelays[i]) * (line[j] - last) + line[j - 1];
        work.delayed[i] = r;
        line[M + i] = feedback * line[M + i - centralDelay] + x[i];
        y[i] = blend * line[M + i] + feedforward * r;
        last = r;
    }
    work.last = last;
}

template class UniversalVariableDelayLineFilter<float>;
} // namespace ATK
