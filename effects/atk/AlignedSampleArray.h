#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

namespace ATK
{
// An owned, zero-filled array of samples whose first sample sits on a 32-byte
// boundary, so that filters may use 8-float or 4-double vector loads. Its
// size is fixed at construction; a bigger array is a new object.
// Construction allocates and raises std::bad_alloc on failure (the array it
// would replace is untouched then); moving and destruction never allocate.
// Used by the typed filters on the thread that runs their graph.
template <typename T>
class AlignedSampleArray
{
public:
    static constexpr std::size_t kAlignment = 32;

    AlignedSampleArray() = default;
    explicit AlignedSampleArray(int64_t size)
    {
        if (size <= 0)
            return;
        samples =
            static_cast<T*>(::operator new[](static_cast<std::size_t>(size) * sizeof(T), std::align_val_t{kAlignment}));
        count = size;
        std::fill(samples, samples + count, T(0));
    }
    ~AlignedSampleArray() { Free(); }
    AlignedSampleArray(AlignedSampleArray&& other) noexcept
        : samples(std::exchange(other.samples, nullptr)), count(std::exchange(other.count, 0))
    {
    }
    AlignedSampleArray& operator=(AlignedSampleArray&& other) noexcept
    {
        if (this != &other)
        {
            Free();
            samples = std::exchange(other.samples, nullptr);
            count = std::exchange(other.count, 0);
        }
        return *this;
    }
    AlignedSampleArray(const AlignedSampleArray&) = delete;
    AlignedSampleArray& operator=(const AlignedSampleArray&) = delete;

    T* Data() { return samples; }
    const T* Data() const { return samples; }
    int64_t Size() const { return count; }
    T& operator[](int64_t index) { return samples[index]; }
    const T& operator[](int64_t index) const { return samples[index]; }

private:
    void Free()
    {
        if (samples != nullptr)
            ::operator delete[](samples, std::align_val_t{kAlignment});
        samples = nullptr;
        count = 0;
    }

    T* samples = nullptr;
    int64_t count = 0;
};
} // namespace ATK
