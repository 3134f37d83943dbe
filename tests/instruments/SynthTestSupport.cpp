/*
 * Scans one magnitude spectrum upward twice: the first pass sets a level threshold, the second
 * returns at the first local peak reaching it, so a fundamental weaker than its harmonics can
 * still win.
 */
#include "SynthTestSupport.h"

#include "core/AlignedFloatArray.h"
#include "core/FFT.h"

#include <algorithm>

double synthtest::LowestPartialHz(const std::vector<float>& signal, size_t start, size_t count, double rate, double db)
{
    constexpr uint32_t n = 65536;
    PFFFT fft(n);
    AlignedFloatArray frame(n);
    count = std::min<size_t>({count, n, signal.size() > start ? signal.size() - start : 0});
    for (size_t i = 0; i < count; ++i)
        frame[(uint32_t)i] = signal[start + i] * (float)(0.5 - 0.5 * std::cos(2.0 * M_PI * (double)i / (double)count));
    std::vector<float> magnitudes(n / 2);
    fft.Magnitudes(frame.data, magnitudes.data(), (int)(n / 2));

    // Rounding up keeps bins below 15 Hz out: at 44,100 Hz, 22.3 becomes bin 23.
    const int lowest = (int)std::ceil(15.0 * n / rate);
    float strongest = 0.0f;
    for (int k = lowest; k < (int)n / 2; ++k)
        strongest = std::max(strongest, magnitudes[(size_t)k]);
    // Amplitude decibels: the default 20 puts the threshold at a tenth of the strongest bin.
    const float floor = strongest * (float)std::pow(10.0, -db / 20.0);
    for (int k = lowest; k + 1 < (int)n / 2; ++k)
    {
        const float m = magnitudes[(size_t)k];
        if (m < floor || m < magnitudes[(size_t)k - 1] || m < magnitudes[(size_t)k + 1])
            continue;
        // The clamp keeps the logarithm finite when a neighbour is zero.
        const double a = std::log(std::max(magnitudes[(size_t)k - 1], 1e-20f));
        const double b = std::log(m);
        const double c = std::log(std::max(magnitudes[(size_t)k + 1], 1e-20f));
        const double denominator = a - 2.0 * b + c;
        // The offset is in bins: equal neighbours give 0, a lower neighbour as high as the peak
        // gives -0.5.
        const double offset = denominator != 0.0 ? 0.5 * (a - c) / denominator : 0.0;
        return (k + offset) * rate / n;
    }
    return 0.0;
}
