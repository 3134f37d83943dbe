/*
 * Wraps a real-input FFT library, checking sizes and converting between its packed spectrum and
 * the layouts callers use. Forward transforms leave their result in the work array as real and
 * imaginary pairs, with the Nyquist term in slot 1, and the public methods then read magnitudes,
 * peak offsets or a reordered spectrum from it. Because every call on an object overwrites that
 * array, one object cannot serve two threads at once.
 */
#include "core/FFT.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <xmmintrin.h>

namespace
{
PffftSetup* makeSetup(uint32_t size)
{
    if (size > (uint32_t)std::numeric_limits<int>::max() || !PffftIsValidSize((int)size))
        throw std::invalid_argument("FFT size " + std::to_string(size) +
                                    " is not a multiple of 32 whose quarter has only the prime factors 2 and 3");
    return PffftNewSetup((int)size, 0);
}
} // namespace

PFFFT::PFFFT(uint32_t size) : setup(makeSetup(size)), work(size)
{
    n = size;
}

PFFFT::~PFFFT()
{
    PffftDestroySetup(setup);
}

void PackedMagnitudes(const float* w, float* magnitudes, int count)
{
    int k = 0;
    const __m128 two = _mm_set1_ps(2.0f);
    for (; k + 4 <= count; k += 4)
    {
        // Aligned loads, so w must lie on a 16-byte boundary; magnitudes need not. The two
        // shuffles separate four pairs into real and imaginary parts. A pair (3, 4) gives 10.
        const __m128 a = _mm_load_ps(w + 2 * k), b = _mm_load_ps(w + 2 * k + 4);
        const __m128 re = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 im = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
        _mm_storeu_ps(magnitudes + k, _mm_mul_ps(two, _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(re, re), _mm_mul_ps(im, im)))));
    }
    for (; k < count; ++k)
    {
        const float re = w[2 * k], im = w[2 * k + 1];
        magnitudes[k] = 2.0f * std::sqrt(re * re + im * im);
    }
}

// Counts beyond the half spectrum would read past the work array.
static int clampCount(int count, uint32_t n)
{
    return std::max(0, std::min(count, (int)(n / 2)));
}

void PFFFT::Magnitudes(const float* input, float* magnitudes, int count)
{
    count = clampCount(count, n);
    PffftTransformOrdered(setup, input, work.data, nullptr, 0);
    // With null magnitudes the transform still runs and leaves the spectrum in work.
    if (magnitudes != nullptr)
        PackedMagnitudes(work.data, magnitudes, count);
}

float PeakOffset(uint32_t n, std::complex<float> a, std::complex<float> b, std::complex<float> c)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float nr = a.real() - c.real();
    const float ni = a.imag() - c.imag();
    // The tiny addend keeps the divisor from being zero for three silent bins, which then give
    // offset 0.
    const float dr = ((2.0f * b.real() + 1e-9f) - a.real()) - c.real();
    const float di = (2.0f * b.imag() - a.imag()) - c.imag();
    if (std::isnan(dr) || std::isnan(di))
        return nan;

    float delta;
    // Dividing by the larger part first keeps the ratio q within -1..1 and avoids squaring the
    // parts, which could overflow.
    if (std::fabs(dr) > std::fabs(di))
    {
        const float q = di / dr;
        const float t = di * q + dr;
        if (t == 0.0f || std::isnan(t))
            return nan;
        delta = (ni * q + nr) / t;
    }
    else if (di == 0.0f)
    {
        delta = nr / dr;
    }
    else
    {
        const float q = dr / di;
        const float t = dr * q + di;
        if (t == 0.0f || std::isnan(t))
            return nan;
        delta = (nr * q + ni) / t;
    }

    const double x = 3.14159265358979323846 / n;
    // Approaches 1 as n grows; for n = 32 it is about 1.0032.
    const float correction = (float)(std::tan(x) / x);
    return correction * 1.0027778f * delta;
}

void PFFFT::MagnitudesAndFrequencies(const AlignedFloatArray& input, float* magnitudes, float* offsets, int count)
{
    count = clampCount(count, n);
    PffftTransformOrdered(setup, input.data, work.data, nullptr, 0);
    const float* w = work.data;
    if (magnitudes != nullptr)
        PackedMagnitudes(w, magnitudes, count);
    if (offsets == nullptr)
        return;

    const int half = (int)n / 2;
    // Bin 0's pair holds X0 and X(n/2); its lower neighbour is conj X1, and
    // the neighbour above the last bin is the real Nyquist term.
    auto bin = [&](int k) -> std::complex<float> {
        if (k == 0)
            return {w[0], 0.0f};
        if (k == -1)
            return {w[2], -w[3]};
        if (k == half)
            return {w[1], 0.0f};
        return {w[2 * k], w[2 * k + 1]};
    };
    for (int k = 0; k < count; ++k)
        offsets[k] = PeakOffset(n, bin(k - 1), bin(k), bin(k + 1));
}

void PFFFT::Forward(const AlignedFloatArray& input, AlignedFloatArray& output)
{
    PffftTransformOrdered(setup, input.data, work.data, nullptr, 0);
    // Forward followed by Inverse returns the input times 8192 / n, so for n = 2048 it comes back
    // four times as large.
    const float s = (float)(8192.0 / n);
    const uint32_t half = n / 2;
    const float* w = work.data;
    float* out = output.data;
    for (uint32_t i = 0; i < half; ++i)
        out[i] = s * w[2 * i];
    out[half] = s * w[1];
    // Imaginary parts fill the upper half backwards: with n = 32, out[31] belongs to bin 1 and
    // comes from w[3].
    for (uint32_t i = half + 1; i < n; ++i)
        out[i] = s * w[2 * (n - i) + 1];
}

void PFFFT::Inverse(const AlignedFloatArray& input, AlignedFloatArray& output)
{
    const uint32_t half = n / 2;
    const float* in = input.data;
    float* w = work.data;
    // The whole input is packed into work before output is written, so both may be the same array.
    for (uint32_t i = 0; i < half; ++i)
        w[2 * i] = in[i];
    w[1] = in[half];
    for (uint32_t i = half + 1; i < n; ++i)
        w[2 * (n - i) + 1] = in[i];
    PffftTransformOrdered(setup, w, output.data, nullptr, 1);
    // The library's transforms are unscaled, so a round trip multiplies by n; this takes it out.
    const float scale = 1.0f / (float)n;
    for (uint32_t i = 0; i < n; ++i)
        output.data[i] *= scale;
}

FFT* CreateFFT(int size, int kind)
{
    (void)kind;
    // Tested before the cast, which would turn a negative size into a huge positive one. The
    // caller owns the returned object.
    if (size < 0)
        throw std::invalid_argument("negative FFT size");
    return new PFFFT((uint32_t)size);
}
