/*
 * Hands each pass to the interpolator, which turns every input sample into a pair of output
 * samples.
 */
#include "effects/atk/OversamplingFilter.h"

namespace ATK
{
template <typename DataType_, typename Interpolator>
OversamplingFilter<DataType_, Interpolator>::OversamplingFilter() : TypedBaseFilter<DataType_>(1, 1)
{
    // The first pair of a block reads the six inputs before sample 0, so that much history must
    // lie in front of the array.
    this->SetInputDelay(Interpolator::kPoints);
}

template <typename DataType_, typename Interpolator>
OversamplingFilter<DataType_, Interpolator>::~OversamplingFilter() = default;

template <typename DataType_, typename Interpolator>
void OversamplingFilter<DataType_, Interpolator>::ProcessImpl(std::size_t samples)
{
    if (samples < 2)
        return;
    // samples counts outputs: a request of 5 makes 2 pairs.
    for (std::size_t port = 0; port < this->inputs.size() && port < this->outputs.size(); ++port)
        interpolator.Interpolate(this->inputs[port], this->outputs[port], samples / 2);
}

template class OversamplingFilter<float, Oversampling6points5order_2<float>>;
} // namespace ATK
