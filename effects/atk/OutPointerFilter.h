#pragma once

#include "effects/atk/TypedBaseFilter.h"

#include <cstddef>
#include <cstdint>

namespace ATK
{
// The exit of a graph: writes its inputs, one input port per channel, to a
// caller's sample array (not owned). Each pass writes the next n frames;
// nothing is written past the end of the array. The array is either
// interleaved (array[channel + channels x frame]) or channel-major
// (array[channel x size + frame]).
// Threads: SetPointer and the passes on the thread that runs the graph; the
// caller's array must stay valid until the next SetPointer.
template <typename T>
class OutPointerFilter : public TypedBaseFilter<T>
{
public:
    OutPointerFilter(int channels, bool interleaved);
    ~OutPointerFilter() override;

    // Writes to `array` (`size` frames per channel) from its first frame on.
    void SetPointer(T* array, std::size_t size);

protected:
    void ProcessImpl(std::size_t samples) override;

private:
    int64_t offset = 0;
    T* array = nullptr;
    int64_t size = 0;
    unsigned int channels;
    bool interleaved;
};

extern template class OutPointerFilter<float>;
} // namespace ATK
