/*
 * Shapes port 0 with a fixed cubic polynomial, each output depending on its own input sample
 * alone.
 */
#include "effects/atk/TanhFilter.h"

template <typename DataType_>
TanhFilter<DataType_>::TanhFilter() : ATK::TypedBaseFilter<DataType_>(1, 1)
{
}

template <typename DataType_>
TanhFilter<DataType_>::~TanhFilter() = default;

template <typename DataType_>
void TanhFilter<DataType_>::ProcessImpl(std::size_t samples)
{
    const DataType* in = this->inputs[0];
    DataType* out = this->outputs[0];
    for (std::size_t i = 0; i < samples; ++i)
    {
        const DataType x = in[i];
        // The slope 0.25 + 0.36 x + 0.6 x^2 has no real root, so the curve never folds back.
        // Nothing is clipped: 2 gives 2.82.
        out[i] = DataType(0.25) * x + DataType(0.18) * x * x + DataType(0.2) * x * x * x;
    }
}

template class TanhFilter<double>;
