/*
 * Copies the input ports into a caller's array, pass after pass. SetPointer rewinds the write
 * position; each pass then continues behind the previous one in either layout and drops what does
 * not fit.
 */
#include "effects/atk/OutPointerFilter.h"

#include <algorithm>

namespace ATK
{
template <typename T>
OutPointerFilter<T>::OutPointerFilter(int channels_, bool interleaved_)
    : TypedBaseFilter<T>(channels_, 0), channels(static_cast<unsigned int>(channels_)), interleaved(interleaved_)
{
}

template <typename T>
OutPointerFilter<T>::~OutPointerFilter() = default;

template <typename T>
void OutPointerFilter<T>::SetPointer(T* array_, std::size_t size_)
{
    array = array_;
    size = static_cast<int64_t>(size_);
    offset = 0;
}

template <typename T>
void OutPointerFilter<T>::ProcessImpl(std::size_t samples)
{
    const auto n = static_cast<int64_t>(samples);
    if (interleaved)
    {
        for (int64_t i = 0; i < n && i + offset < size; ++i)
            for (unsigned int c = 0; c < channels; ++c)
                array[c + channels * (i + offset)] = this->inputs[c][i];
    }
    else
    {
        // Frames that still fit: size 100, offset 64 and n 64 give 36, and a position past the end
        // gives 0.
        const int64_t count = offset > size ? 0 : std::min(n, size - offset);
        for (unsigned int c = 0; c < channels; ++c)
            std::copy(this->inputs[c], this->inputs[c] + count, array + c * size + offset);
    }
    // Counts dropped frames too, so a full array stays untouched until SetPointer.
    offset += n;
}

template class OutPointerFilter<float>;
} // namespace ATK
