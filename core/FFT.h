#pragma once

#include "core/AlignedFloatArray.h"
#include "core/Pffft.h"

#include <complex>
#include <cstdint>

// The one real-FFT interface of the spectral analysis. Sizes are multiples of
// 32 whose quarter has no prime factor but 2 and 3. Magnitudes are twice |X_k|
// without normalisation: a unit cosine on bin k of an n-point frame reads n.
// Every operation overwrites the object's work array, so one object serves one
// thread at a time; no operation allocates.
class FFT
{
public:
    virtual ~FFT() = default;

    // Forward transform of n samples at input (16-byte aligned); writes count
    // (<= n/2; larger counts write n/2) magnitudes when magnitudes is not null. Bin 0 combines the DC
    // and Nyquist terms: 2 sqrt(X0^2 + X(n/2)^2).
    virtual void Magnitudes(const float* input, float* magnitudes, int count) = 0;

    // The same magnitudes, plus the fractional peak offset of every bin (see
    // PeakOffset) when offsets is not null. Either output may be null.
    virtual void MagnitudesAndFrequencies(const AlignedFloatArray& input, float* magnitudes, float* offsets,
                                          int count) = 0;

    // n samples in, n floats in half-complex order out (Re X0 ... Re X(n/2),
    // Im X(n/2-1) ... Im X1), scaled by 8192/n to the level of an 8192-point
    // transform.
    virtual void Forward(const AlignedFloatArray& input, AlignedFloatArray& output) = 0;

    // Half-complex spectrum in, n samples out, divided by n. Inverse(Forward(x))
    // gives (8192/n) x.
    virtual void Inverse(const AlignedFloatArray& input, AlignedFloatArray& output) = 0;

    uint32_t n = 0;
};

// The FFT over the four-lane transform core.
class PFFFT : public FFT
{
public:
    // Throws std::invalid_argument for a size the core cannot transform.
    explicit PFFFT(uint32_t size);
    ~PFFFT() override;

    PFFFT(const PFFFT&) = delete;
    PFFFT& operator=(const PFFFT&) = delete;

    void Magnitudes(const float* input, float* magnitudes, int count) override;
    void MagnitudesAndFrequencies(const AlignedFloatArray& input, float* magnitudes, float* offsets,
                                  int count) override;
    void Forward(const AlignedFloatArray& input, AlignedFloatArray& output) override;
    void Inverse(const AlignedFloatArray& input, AlignedFloatArray& output) override;

    // The packed spectrum of the last forward transform.
    const AlignedFloatArray& Work() const { return work; }

private:
    PffftSetup* setup = nullptr;
    AlignedFloatArray work;
};

// A new FFT of the given size; the caller owns it. kind (0 or 1) has no effect.
FFT* CreateFFT(int size, int kind);

// Fractional position, in bins, of a spectral peak relative to the middle of
// three neighbouring complex bins A, B, C of an n-point transform (Jacobsen's
// estimator with Candan's bias correction). NaN when undefined.
float PeakOffset(uint32_t n, std::complex<float> a, std::complex<float> b, std::complex<float> c);

// Writes count magnitudes (2 |X_k|) of a packed spectrum.
void PackedMagnitudes(const float* packed, float* magnitudes, int count);
