/*
 * Applies one gain and one constant shift to the samples of its ports, with as many inputs as
 * outputs.
 */
#include "effects/atk/OffsetVolumeFilter.h"

namespace ATK
{
template <typename T>
OffsetVolumeFilter<T>::OffsetVolumeFilter(int64_t ports) : TypedBaseFilter<T>(ports, ports)
{
}

template <typename T>
OffsetVolumeFilter<T>::~OffsetVolumeFilter() = default;

template <typename T>
void OffsetVolumeFilter<T>::ProcessImpl(std::size_t samples)
{
    for (std::size_t port = 0; port < this->inputs.size() && port < this->outputs.size(); ++port)
    {
        const T* in = this->inputs[port];
        T* out = this->outputs[port];
        // The shift comes after the gain and is not scaled: volume 2 and offset 0.5 turn 0.25 into
        // 1.
        for (std::size_t i = 0; i < samples; ++i)
            out[i] = volume * in[i] + offset;
    }
}

template class OffsetVolumeFilter<float>;
} // namespace ATK
