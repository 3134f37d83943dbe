/*
 * Converts between the core's packed spectrum of n floats and separate re and im arrays of n/2 + 1
 * values. init must have run with a nonzero size before fft or ifft, because both use the work
 * array it creates.
 */
#include "core/AudioFFT.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace audiofft
{
namespace
{
bool aligned16(const void* p)
{
    return (reinterpret_cast<uintptr_t>(p) & 15u) == 0;
}
} // namespace

PFFFT::~PFFFT()
{
    delete work;
    if (setup != nullptr)
        PffftDestroySetup(setup);
}

void PFFFT::init(size_t size)
{
    n = size;
    if (size == 0)
        return;
    if (size > (1u << 22) || !PffftIsValidSize((int)size))
        throw std::invalid_argument("FFT size " + std::to_string(size) +
                                    " is not a multiple of 32 whose quarter has only the prime factors 2 and 3");
    setup = PffftNewSetup((int)size, 0);
    work = new AlignedFloatArray((uint32_t)size);
}

void PFFFT::fft(const float* data, float* re, float* im)
{
    float* w = work->data;
    // work is aligned by construction, so the caller's pointer alone decides whether a copy is
    // needed.
    if (aligned16(data))
        PffftTransformOrdered(setup, data, w, nullptr, 0);
    else
    {
        std::memcpy(w, data, sizeof(float) * n);
        PffftTransformOrdered(setup, w, w, nullptr, 0);
    }
    const size_t half = n / 2;
    for (size_t i = 0; i < half; ++i)
    {
        re[i] = w[2 * i];
        im[i] = w[2 * i + 1];
    }
    // The core packs the real value of bin n/2 into w[1], so the loop put it in im[0]. It must
    // move before im[0] is cleared.
    re[half] = im[0];
    im[half] = 0.0f;
    im[0] = 0.0f;
}

void PFFFT::ifft(float* data, const float* re, const float* im)
{
    float* w = work->data;
    const size_t half = n / 2;
    for (size_t i = 0; i < half; ++i)
    {
        w[2 * i] = re[i];
        w[2 * i + 1] = im[i];
    }
    // Replaces the im[0] just stored; im[0] and im[half] therefore have no effect on the result.
    w[1] = re[half];
    const float scale = 1.0f / (float)n;
    if (aligned16(data))
        PffftTransformOrdered(setup, w, data, nullptr, 1);
    else
    {
        PffftTransformOrdered(setup, w, w, nullptr, 1);
        std::memcpy(data, w, sizeof(float) * n);
    }
    for (size_t i = 0; i < n; ++i)
        data[i] *= scale;
}
} // namespace audiofft
