/*
 * Fills its output with uniform random values between two cached bounds. Both setters recompute
 * low and high from volume and offset, so Draw works from the bounds alone, and ProcessImpl calls
 * Draw once per sample.
 */
#include "effects/atk/WhiteNoiseGeneratorFilter.h"

#include <limits>

namespace ATK
{
template <typename T>
WhiteNoiseGeneratorFilter<T>::WhiteNoiseGeneratorFilter() : TypedBaseFilter<T>(0, 1)
{
}

template <typename T>
WhiteNoiseGeneratorFilter<T>::~WhiteNoiseGeneratorFilter() = default;

template <typename T>
void WhiteNoiseGeneratorFilter<T>::SetVolume(T volume_)
{
    volume = volume_;
    low = offset - volume;
    high = offset + volume;
}

template <typename T>
T WhiteNoiseGeneratorFilter<T>::GetVolume() const
{
    return volume;
}

template <typename T>
void WhiteNoiseGeneratorFilter<T>::SetOffset(T offset_)
{
    offset = offset_;
    low = offset - volume;
    high = offset + volume;
}

template <typename T>
T WhiteNoiseGeneratorFilter<T>::GetOffset() const
{
    return offset;
}

template <typename T>
T WhiteNoiseGeneratorFilter<T>::Draw()
{
    constexpr T kScale = T(1) / T(4294967296.0); // 2^-32
    // A range wider than half the largest value is drawn halved and doubled.
    const bool halved = high / 2 - low / 2 > std::numeric_limits<T>::max() / 2;
    // With volume 3e38 the width of 6e38 would overflow a float to infinity; the halved bounds,
    // -1.5e38 and 1.5e38, are 3e38 apart, which fits.
    const T from = halved ? low / 2 : low;
    const T to = halved ? high / 2 : high;
    for (;;)
    {
        // A generator value of 4294967295 becomes 2^32 as a float, so r equals the upper bound and
        // is rejected; a retry uses up one more generator value.
        const T r = from + (to - from) * (static_cast<T>(generator()) * kScale);
        if (r < to) // rounding may reach the top: draw again
            return halved ? 2 * r : r;
    }
}

template <typename T>
void WhiteNoiseGeneratorFilter<T>::ProcessImpl(std::size_t samples)
{
    T* out = this->outputs[0];
    for (std::size_t i = 0; i < samples; ++i)
        out[i] = Draw();
}

template class WhiteNoiseGeneratorFilter<float>;
} // namespace ATK
