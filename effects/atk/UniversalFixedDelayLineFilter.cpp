/*
 * Runs a recirculating delay over blocks and keeps its history in a ring that outlives the block.
 * ProcessImpl first builds the line signal in output 1, then mixes output 0 from it, and last
 * copies the block into the ring for the next pass. The setters only store values that the next
 * pass reads.
 */
#include "effects/atk/UniversalFixedDelayLineFilter.h"

#include "effects/atk/RuntimeError.h"

#include <algorithm>
#include <cmath>

namespace ATK
{
template <typename T>
UniversalFixedDelayLineFilter<T>::UniversalFixedDelayLineFilter(std::size_t lineSize) : TypedBaseFilter<T>(1, 2)
{
    line.samples.assign(lineSize, T(0));
}

template <typename T>
UniversalFixedDelayLineFilter<T>::~UniversalFixedDelayLineFilter() = default;

template <typename T>
void UniversalFixedDelayLineFilter<T>::SetDelay(std::size_t delay_)
{
    if (delay_ == 0)
        throw RuntimeError("Delay must be strictly positive");
    // The limit is strict: a line of 8 samples takes delays 1 to 7.
    if (delay_ >= line.samples.size())
        throw RuntimeError("Delay must be less than delay line size");
    delay = static_cast<int64_t>(delay_);
}

template <typename T>
std::size_t UniversalFixedDelayLineFilter<T>::GetDelay() const
{
    return static_cast<std::size_t>(delay);
}

template <typename T>
void UniversalFixedDelayLineFilter<T>::SetBlend(T blend_)
{
    blend = blend_;
}

template <typename T>
T UniversalFixedDelayLineFilter<T>::GetBlend() const
{
    return blend;
}

template <typename T>
void UniversalFixedDelayLineFilter<T>::SetFeedback(T feedback_)
{
    // Exactly 1 or -1 is refused too, since the recirculated signal would then never decay.
    if (std::abs(feedback_) >= 1)
        throw RuntimeError("Feedback must be between -1 and 1 to avoid divergence");
    feedback = feedback_;
}

template <typename T>
T UniversalFixedDelayLineFilter<T>::GetFeedback() const
{
    return feedback;
}

template <typename T>
void UniversalFixedDelayLineFilter<T>::SetFeedforward(T feedforward_)
{
    feedforward = feedforward_;
}

template <typename T>
T UniversalFixedDelayLineFilter<T>::GetFeedforward() const
{
    return feedforward;
}

template <typename T>
void UniversalFixedDelayLineFilter<T>::Setup()
{
    std::fill(line.samples.begin(), line.samples.end(), T(0));
    line.index = 0;
}

template <typename T>
void UniversalFixedDelayLineFilter<T>::ProcessImpl(std::size_t samples)
{
    const auto n = static_cast<int64_t>(samples);
    const auto size = static_cast<int64_t>(line.samples.size());
    const T* x = this->inputs[0];
    T* y = this->outputs[0];
    T* p = this->outputs[1];
    const T* ring = line.samples.data();
    const int64_t k = line.index;
    const int64_t D = delay;
    // The line sample D - i steps before the block (i < D).
    const auto fromLine = [&](int64_t i) {
        // The remainder takes the sign of the dividend, so a read from behind the start of the
        // ring needs one addition: size 8, k 2, D 5 and i 0 give -3, which becomes 5.
        int64_t at = (k + i - D) % size;
        if (at < 0)
            at += size;
        return ring[at];
    };

    // The sample D back lies in the ring while i < D and in this block's own p after that. With D
    // 3 and n 5, i 3 and 4 read p[0] and p[1], so p must be filled in ascending order.
    const int64_t split = std::min(n, D);
    for (int64_t i = 0; i < split; ++i)
        p[i] = x[i] + feedback * fromLine(i);
    for (int64_t i = split; i < n; ++i)
        p[i] = x[i] + feedback * p[i - D];
    for (int64_t i = 0; i < split; ++i)
        y[i] = blend * p[i] + feedforward * fromLine(i);
    for (int64_t i = split; i < n; ++i)
        y[i] = blend * p[i] + feedforward * p[i - D];

    T* store = line.samples.data();
    if (n > size)
    {
        // Only the last size samples can be read again; they lie oldest first, so the next write
        // goes to 0.
        std::copy(p + n - size, p + n, store);
        line.index = 0;
        return;
    }
    const int64_t room = size - k;
    // An exact fit takes the else branch and leaves index at size; the next block then finds room
    // 0 and writes from the start.
    if (n > room)
    {
        std::copy(p, p + room, store + k);
        std::copy(p + room, p + n, store);
        line.index = n - room;
    }
    else
    {
        std::copy(p, p + n, store + k);
        line.index = k + n;
    }
}

template class UniversalFixedDelayLineFilter<float>;
} // namespace ATK
