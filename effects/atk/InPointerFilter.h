#pragma once

#include "effects/atk/TypedBaseFilter.h"

#include <cstddef>
#include <cstdint>

namespace ATK
{
// The entry of a graph: delivers a caller's sample array (not owned), one
// output port per channel. Each pass reads the next n frames; frames past the
// end of the array come out as silence. The array is either interleaved
// (array[channel + channels x frame]) or channel-major
// (array[channel x size + frame]).
// Threads: SetPointer and the passes on the thread that runs the graph; the
// caller's array must stay valid until the next SetPointer.
template <typename T>
class InPointerFilter : public TypedBaseFilter<T>
{
public:
    InPointerFilter(int channels, bool interleaved);
    ~InPointerFilter() override;

    // Reads from `array` (`size` frames per channel) from its first frame on.
    void SetPointer(const T* array, std::size_t size);

protected:
    void ProcessImpl(std::size_t samples) override;

private:
    int64_t offset = 0;
    const T* array = nullptr;
    int64_t size = 0;
    unsigned int channels;
    bool interleaved;
};

extern template class InPointerFilter<float>;
} // namespace ATK
