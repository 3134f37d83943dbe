#pragma once

#include "effects/atk/TypedBaseFilter.h"

#include <cstddef>
#include <cstdint>

namespace ATK
{
// Lowers the sampling rate by keeping every factor-th input sample; the band
// limiting is the job of a low-pass in front of it. The factor is input rate
// / output rate, worked out at every Setup, or 0 when the output rate is 0 or
// does not divide the input rate: then every output sample repeats the pass's
// first input sample.
// Threads: as every filter of the graph; a pass allocates nothing.
template <typename DataType_>
class DecimationFilter : public TypedBaseFilter<DataType_>
{
public:
    using DataType = DataType_;

    explicit DecimationFilter(int64_t ports = 1);
    ~DecimationFilter() override;

    int64_t GetDecimationFactor() const;

protected:
    void OnSetup() override;
    void ProcessImpl(std::size_t samples) override;

private:
    int64_t decimationFactor = 0;
};

extern template class DecimationFilter<float>;
} // namespace ATK
