#pragma once

#include "effects/atk/TypedBaseFilter.h"

#include <cstddef>

namespace ATK
{
// output = volume x input + offset, on every port; no state. The owner
// writes volume and offset directly (1 and 0 at construction).
// Threads: as every filter of the graph; fields never written during a pass.
template <typename T>
class OffsetVolumeFilter : public TypedBaseFilter<T>
{
public:
    explicit OffsetVolumeFilter(int64_t ports = 1);
    ~OffsetVolumeFilter() override;

    T volume = 1;
    T offset = 0;

protected:
    void ProcessImpl(std::size_t samples) override;
};

extern template class OffsetVolumeFilter<float>;
} // namespace ATK
