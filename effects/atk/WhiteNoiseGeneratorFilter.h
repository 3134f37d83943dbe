#pragma once

#include "effects/atk/TypedBaseFilter.h"

#include <cstddef>
#include <random>

namespace ATK
{
// Uniform white noise on [offset - volume, offset + volume), -1 .. 1 by
// default, one MT19937 draw per output sample. The generator is seeded with
// 5489 at construction and never reseeded (Setup keeps its position), so two
// fresh filters give the same noise until one of them is advanced.
// Threads: as every filter of the graph; volume and offset never written
// during a pass.
template <typename T>
class WhiteNoiseGeneratorFilter : public TypedBaseFilter<T>
{
public:
    WhiteNoiseGeneratorFilter();
    ~WhiteNoiseGeneratorFilter() override;

    void SetVolume(T volume);
    T GetVolume() const;
    void SetOffset(T offset);
    T GetOffset() const;

protected:
    void ProcessImpl(std::size_t samples) override;

private:
    T Draw();

    T volume = 1;
    T offset = 0;
    std::mt19937 generator{5489u};
    T low = -1;
    T high = 1;
};

extern template class WhiteNoiseGeneratorFilter<float>;
} // namespace ATK
