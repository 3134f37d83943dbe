#pragma once

// The spectrum the recorder tests read pitches and harmonics from: the
// magnitudes of a Hann-windowed n-point transform of the first n samples, and
// a peak bin placed by a parabola through its log magnitude and its
// neighbours'.
#include "core/AlignedFloatArray.h"
#include "core/FFT.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace spectrumtest
{
inline std::vector<float> HannMagnitudes(const std::vector<float>& samples, uint32_t n)
{
    AlignedFloatArray windowed(n);
    for (uint32_t i = 0; i < n; ++i)
        windowed[i] = samples[i] * static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * i / n));
    std::vector<float> magnitudes(n / 2);
    PFFFT fft(n);
    fft.Magnitudes(windowed.data, magnitudes.data(), static_cast<int>(n / 2));
    return magnitudes;
}

// Bin k (0 < k < magnitudes.size() - 1) moved to the vertex of the parabola.
inline double ParabolicBin(const std::vector<float>& magnitudes, size_t k)
{
    const double a = std::log(magnitudes[k - 1] + 1e-12), b = std::log(magnitudes[k] + 1e-12),
                 c = std::log(magnitudes[k + 1] + 1e-12);
    return double(k) + 0.5 * (a - c) / (a - 2.0 * b + c);
}
} // namespace spectrumtest
