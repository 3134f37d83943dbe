#pragma once

#include "trackers/base/SpectralPeak.h"

#include <array>
#include <cstddef>

// A peak list of the bass analysis with room for every local maximum of a
// 512-bin spectrum (at most 255), so building one never allocates.
struct BassPeakList
{
    static constexpr int kCapacity = 256;

    std::array<SpectralPeak, kCapacity> peaks{};
    int count = 0;

    void Clear() { count = 0; }
    // Appends when there is room; false otherwise.
    bool Add(const SpectralPeak& peak)
    {
        if (count >= kCapacity)
            return false;
        peaks[static_cast<std::size_t>(count++)] = peak;
        return true;
    }
    const SpectralPeak& operator[](int i) const { return peaks[static_cast<std::size_t>(i)]; }
    SpectralPeak* begin() { return peaks.data(); }
    SpectralPeak* end() { return peaks.data() + count; }
    const SpectralPeak* begin() const { return peaks.data(); }
    const SpectralPeak* end() const { return peaks.data() + count; }
};
