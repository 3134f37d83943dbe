/*
 * Measures how strongly a signal sounds near each centre frequency, using decaying complex
 * resonators. Prepare computes the coefficients and gains and zeroes the states, Run advances the
 * states by a block of samples, and Process turns the current states into band outputs without
 * changing them. States carry over between Run calls, so splitting the signal into blocks does not
 * restart the bands. SetDivisorTable has to come before Prepare, the only place that reads the
 * table. Nothing here locks, so the caller must keep Prepare and Run from overlapping other calls
 * on the same bank.
 */
#include "engine/ResonatorBank.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
constexpr double kPi = 3.141592653589793;
}

void ResonatorBank::Prepare(const double* centres, int count, int n, double r)
{
    // An even or out-of-range window becomes 3, so a centre resonator exists in every case.
    if (n < 1 || n > kMaxWindow || n % 2 == 0)
        n = kMaxWindow;
    count = std::clamp(count, 0, kCapacity);
    windowLength = n;
    halfWindow = (n - 1) / 2;
    bandCount = count;

    // Goes over the full capacity, not just count, because Run works in fours: with 5 bands it
    // also computes lanes 5 to 7, which must hold no stale coefficients.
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
            // Distance to the next centre; the last band reuses the distance before it, and a
            // single band uses its own centre frequency.
            const double spacing =
                i + 1 < count ? centres[i + 1] - centres[i] : (count > 1 ? centres[i] - centres[i - 1] : centres[i]);
            f = r / std::abs(spacing);
        }
        // Without a table this is the spacing again: at r = 44100 and 100 Hz spacing, f is 441 and
        // b is 100.
        const double b = r / f;
        // The decay per sample, below 1 for a positive b so that old input fades. For b = 100 at
        // 44100 it is about 0.9929, which makes the gain about 4.4.
        const double p = std::exp(-kPi * b / r);
        gains[i] = static_cast<float>(2.0 * 0.125 * 0.125 / (1.0 - p));
        for (int j = 0; j < n; ++j)
        {
            // Places the resonators b / 16 apart around the centre: with b = 100 and n = 3 they
            // sit at -6.25, 0 and +6.25 Hz from it.
            const double omega = ((j - (n - 1) / 2.0) * b / 16.0 + centres[i]) * 2.0 * kPi / r;
            coefRe[j][i] = static_cast<float>(p * std::cos(omega));
            coefIm[j][i] = static_cast<float>(p * std::sin(omega));
        }
    }
}

namespace
{
// Four bands in one vector.
typedef float Float4 __attribute__((vector_size(16)));

inline Float4 Load4(const float* p)
{
    Float4 v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

inline void Store4(float* p, Float4 v)
{
    std::memcpy(p, &v, sizeof(v));
}
} // namespace

void ResonatorBank::Run(const float* samples, int count)
{
    // With a window of 1 the states therefore stay at zero.
    if (windowLength != 3)
        return;
    // Four bands at a time, the three resonators of each band side by side so
    // that their independent recursions overlap; the states stay in registers
    // for the whole block.
    for (int i = 0; i < bandCount; i += 4)
    {
        const Float4 a0 = Load4(&coefRe[0][i]), b0 = Load4(&coefIm[0][i]);
        const Float4 a1 = Load4(&coefRe[1][i]), b1 = Load4(&coefIm[1][i]);
        const Float4 a2 = Load4(&coefRe[2][i]), b2 = Load4(&coefIm[2][i]);
        Float4 s0 = Load4(&stateRe[0][i]), t0 = Load4(&stateIm[0][i]);
        Float4 s1 = Load4(&stateRe[1][i]), t1 = Load4(&stateIm[1][i]);
        Float4 s2 = Load4(&stateRe[2][i]), t2 = Load4(&stateIm[2][i]);
        for (int k = 0; k < count; ++k)
        {
            const float xs = samples[k];
            const Float4 x = {xs, xs, xs, xs};
            // The new real part waits in a temporary because the imaginary part on the next line
            // still needs the old one.
            const Float4 n0 = a0 * s0 - b0 * t0 + x;
            t0 = b0 * s0 + a0 * t0;
            s0 = n0;
            const Float4 n1 = a1 * s1 - b1 * t1 + x;
            t1 = b1 * s1 + a1 * t1;
            s1 = n1;
            const Float4 n2 = a2 * s2 - b2 * t2 + x;
            t2 = b2 * s2 + a2 * t2;
            s2 = n2;
        }
        Store4(&stateRe[0][i], s0);
        Store4(&stateIm[0][i], t0);
        Store4(&stateRe[1][i], s1);
        Store4(&stateIm[1][i], t1);
        Store4(&stateRe[2][i], s2);
        Store4(&stateIm[2][i], t2);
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
    // Dividing by the larger part keeps q within -1 to 1 and avoids squaring c and d, which could
    // overflow. For 1 / 2i, q is 0 and den is 2, giving -0.5i.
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
            // For three resonators the weights -0.5, 1, -0.5 add up to zero, so whatever all three
            // share cancels out.
            const float w = j == centre ? 1.0f : -0.5f;
            x += w * std::complex<float>(stateRe[j][i], stateIm[j][i]);
        }
        // Amounts to 4 / gain, so a gain of 4.4 scales by about 0.91.
        const float scale = gains[i] != 0.0f ? 2.0f / (gains[i] * 0.5f) : 0.0f;
        out[i] = x * scale;
        if (offsets != nullptr && n == 3)
        {
            const std::complex<double> y0(stateRe[0][i], stateIm[0][i]);
            const std::complex<double> y1(stateRe[1][i], stateIm[1][i]);
            const std::complex<double> y2(stateRe[2][i], stateIm[2][i]);
            // The small constant keeps the divisor from being zero in a silent band, whose offset
            // then comes out as 0.
            const std::complex<double> d = 2.0 * y1 - y0 - y2 + std::complex<double>(1e-9, 0.0);
            offsets[i] = static_cast<float>(Divide(y0 - y2, d).real());
        }
    }
}
