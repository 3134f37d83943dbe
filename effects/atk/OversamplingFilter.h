#pragma once

#include "effects/atk/Oversampling6points5order_2.h"
#include "effects/atk/TypedBaseFilter.h"

#include <cstddef>

namespace ATK
{
// Doubles the sampling rate through a polynomial interpolator record
// (Oversampling6points5order_2: its coefficients and Interpolate). Used with
// output rate = 2 x input rate: a pass of n output samples reads n / 2 input
// samples and writes n / 2 pairs (an odd last sample and a request of 1 stay
// unwritten). The interpolator's points are the input history (input delay
// 6), so the output lags the input by four input samples; the filter
// declares no latency for it.
// Threads: as every filter of the graph; a pass allocates nothing.
template <typename DataType_, typename Interpolator>
class OversamplingFilter : public TypedBaseFilter<DataType_>
{
public:
    using DataType = DataType_;

    OversamplingFilter();
    ~OversamplingFilter() override;

protected:
    void ProcessImpl(std::size_t samples) override;

private:
    const Interpolator interpolator;
};

extern template class OversamplingFilter<float, Oversampling6points5order_2<float>>;
} // namespace ATK
