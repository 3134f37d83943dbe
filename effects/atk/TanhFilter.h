#pragma once

#include "effects/atk/TypedBaseFilter.h"

#include <cstddef>

// The cubic drive stage: out = 0.25 x + 0.18 x^2 + 0.2 x^3 per sample, no
// state. The square term makes it asymmetric (1 -> 0.63, -1 -> -0.27), which
// gives even-order harmonics. `drive` is written by the amp before every block
// and leaves the curve as it is.
// Threads: as every filter of the graph; a pass allocates nothing.
template <typename DataType_>
class TanhFilter : public ATK::TypedBaseFilter<DataType_>
{
public:
    using DataType = DataType_;

    TanhFilter();
    ~TanhFilter() override;

    float drive = 0;

protected:
    void ProcessImpl(std::size_t samples) override;
};

extern template class TanhFilter<double>;
