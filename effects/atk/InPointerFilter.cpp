/*
 * Copies successive stretches of a caller's array into the output ports. SetPointer rewinds the
 * read position and each pass goes on where the last one stopped; both array layouts share that
 * position and the zeroed tail.
 */
#include "effects/atk/InPointerFilter.h"

#include <algorithm>

namespace ATK
{
template <typename T>
InPointerFilter<T>::InPointerFilter(int channels_, bool interleaved_)
    : TypedBaseFilter<T>(0, channels_), channels(static_cast<unsigned int>(channels_)), interleaved(interleaved_)
{
}

template <typename T>
InPointerFilter<T>::~InPointerFilter() = default;

template <typename T>
void InPointerFilter<T>::SetPointer(const T* array_, std::size_t size_)
{
    array = array_;
    size = static_cast<int64_t>(size_);
    offset = 0;
}

template <typename T>
void InPointerFilter<T>::ProcessImpl(std::size_t samples)
{
    const auto n = static_cast<int64_t>(samples);
    int64_t done = 0;
    if (interleaved)
    {
        for (; done < n && done + offset < size; ++done)
            for (unsigned int c = 0; c < channels; ++c)
                this->outputs[c][done] = array[c + channels * (done + offset)];
    }
    else
    {
        // The position can already lie past the end here. With size 100, offset 64 and n 64, 36
        // frames are copied and the last 28 zeroed.
        done = offset > size ? 0 : std::min(n, size - offset);
        for (unsigned int c = 0; c < channels; ++c)
            std::copy(array + c * size + offset, array + c * size + offset + done, this->outputs[c]);
    }
    for (unsigned int c = 0; c < channels; ++c)
        std::fill(this->outputs[c] + done, this->outputs[c] + n, T(0));
    // Advances by the whole request, so passes past the end stay silent.
    offset += n;
}

template class InPointerFilter<float>;
} // namespace ATK
