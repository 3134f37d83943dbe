#include "engine/ResonatorBank.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr double kPi = 3.141592653589793;
}

void ResonatorBank::Prepare(const double* centres, int count, int n, double r)
{
    if (n < 1 || n > kMaxWindow || n % 2 == 0)
        n = kMaxWindow;
    count = std::clamp(count, 0, kCapacity);
    windowLength = n;
    halfWindow = (n - 1) / 2;
    bandCount = count;

    for (int i = 0; i < kCapacity; ++i)
    {
        for (int j = 0; j < kMaxWindow; ++j)
        {
            coefRe[j][i] = coefIm[j][i] = 0.0f;
            stateRe[j][i] = stateIm[j][i] = 0.0f;
        }
        gains[i] = 0.0f;
        if (i >= count)
            continue;

        double f = 0.0;
        if (divisorTable != nullptr)
            f = divisorTable[i];
        else
        {
            const double spacing = i + 1 < count ? centres[i + 1] - centres[i]
                                                 : (count > 1 ? centres[i] - centres[i - 1] : centres[i]);
            f = r / std::abs(spacing);
        }
        const double b = r / f;
        const double p = std::exp(-kPi * b / r);
        gains[i] = static_cast<float>(2.0 * 0.125 * 0.125 / (1.0 - p));
        for (int j = 0; j < n; ++j)
        {
            const double omega = ((j - (n - 1) / 2.0) * b / 16.0 + centres[i]) * 2.0 * kPi / r;
            coefRe[j][i] = static_cast<float>(p * std::cos(omega));
            coefIm[j][i] = static_cast<float>(p * std::sin(omega));
        }
    }
}

void ResonatorBank::Run(const float* samples, int count)
{
    if (windowLength != 3)
        return;
    const int bands = bandCount;
    for (int j = 0; j < 3; ++j)
    {
        float* __restrict sr = stateRe[j];
        float* __restrict si = stateIm[j];
        const float* __restrict a = coefRe[j];
        const float* __restrict b = coefIm[j];
        for (int k = 0; k < count; ++k)
        {
            const float x = samples[k];
            for (int i = 0; i < bands; ++i)
            {
                const float s = sr[i], t = si[i];
                sr[i] = a[i] * s - b[i] * t + x;
                si[i] = b[i] * s + a[i] * t;
            }
        }
    }
}

namespace
{
// a / b by scaling with the larger of b's two parts; NaN when a part of b is
// not finite.
std::complex<double> Divide(std::complex<double> a, std::complex<double> b)
{
    const double c = b.real(), d = b.imag();
    if (!std::isfinite(c) || !std::isfinite(d))
        return {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
    if (std::abs(c) >= std::abs(d))
    {
        const double q = d / c, den = c + d * q;
        return {(a.real() + a.imag() * q) / den, (a.imag() - a.real() * q) / den};
    }
    const double q = c / d, den = c * q + d;
    return {(a.real() * q + a.imag()) / den, (a.imag() * q - a.real()) / den};
}
} // namespace

void ResonatorBank::Process(std::complex<float>* out, int bands, float* offsets) const
{
    bands = std::clamp(bands, 0, bandCount);
    const int n = static_cast<int>(windowLength);
    const int centre = static_cast<int>(halfWindow);
    for (int i = 0; i < bands; ++i)
    {
        std::complex<float> x{0.0f, 0.0f};
        for (int j = 0; j < n; ++j)
        {
            const float w = j == centre ? 1.0f : -0.5f;
            x += w * std::complex<float>(stateRe[j][i], stateIm[j][i]);
        }
        const float scale = gains[i] != 0.0f ? 2.0f / (gains[i] * 0.5f) : 0.0f;
        out[i] = x * scale;
        if (offsets != nullptr && n == 3)
        {
            const std::complex<double> y0(stateRe[0][i], stateIm[0][i]);
            const std::complex<double> y1(stateRe[1][i], stateIm[1][i]);
            const std::complex<double> y2(stateRe[2][i], stateIm[2][i]);
            const std::complex<double> d = 2.0 * y1 - y0 - y2 + std::complex<double>(1e-9, 0.0);
            offsets[i] = static_cast<float>(Divide(y0 - y2, d).real());
        }
    }
}
