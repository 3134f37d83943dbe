#pragma once

#include "core/AlignedFloatArray.h"
#include "core/Pffft.h"

#include <cstddef>

namespace audiofft
{
// Split-complex real FFT interface of the partitioned convolver.
class AudioFFTBase
{
public:
    virtual ~AudioFFTBase() = default;
    virtual void init(size_t size) = 0;
    // n samples in; re and im receive n/2 + 1 values each. Not normalised.
    virtual void fft(const float* data, float* re, float* im) = 0;
    // re and im hold n/2 + 1 values; n samples out, divided by n.
    virtual void ifft(float* data, const float* re, const float* im) = 0;
};

// The adapter over the four-lane transform core. Created empty, initialised
// once; one thread at a time. fft and ifft never allocate.
class PFFFT : public AudioFFTBase
{
public:
    PFFFT() = default;
    ~PFFFT() override;

    PFFFT(const PFFFT&) = delete;
    PFFFT& operator=(const PFFFT&) = delete;

    // Throws std::invalid_argument for a size the core cannot transform.
    void init(size_t size) override;
    void fft(const float* data, float* re, float* im) override;
    void ifft(float* data, const float* re, const float* im) override;

private:
    PffftSetup* setup = nullptr;
    AlignedFloatArray* work = nullptr;
    size_t n = 0;
};
} // namespace audiofft
