#pragma once

#include "core/AlignedFloatArray.h"
#include "core/FFT.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// The analysis behind the trackers' spectral front end: the newest 4096 input
// samples, and per 256-sample step three magnitude spectra of the newest 1019
// (short), 2043 (medium) and 4096 (long) samples, each Kaiser-windowed
// (beta 4) and zero-padded to a 4096-point transform. Bin k (k < 2048) covers
// k x sampleRate / 4096 Hz and holds 2 |X(k)| / L for window length L, so a
// sine of amplitude A centred on a bin reads about A times the window's mean.
//
// The three lengths are steps 2, 6 and 10 of the ladder
// round(4096 / 1.19^(10 - i)), i = 0..10.
//
// Belongs to one thread at a time; everything is allocated by the
// constructor, Step allocates nothing.
class MultiResolutionSpectrum
{
public:
    static constexpr int kSize = 4096;
    static constexpr int kBins = 2048;
    static constexpr int kLadderSteps = 11;
    enum Resolution
    {
        kLong = 0,
        kMedium = 1,
        kShort = 2,
    };

    explicit MultiResolutionSpectrum(double sampleRate);

    // Window length of ladder step i (0..10): 719, 856, 1019, ..., 4096.
    static int LadderLength(int step);
    static int WindowLength(Resolution resolution);

    // Shifts the history left by 256 and appends samples[0..255]; then
    // computes the three spectra.
    void Step(const float* samples);

    // Bins 0..2047 as defined above; the array is zero beyond bin 2047 and
    // long enough that every harmonic below 20 kHz and its next bin lie
    // inside it (see SpectrumLength).
    const float* Spectrum(Resolution resolution) const { return spectra[static_cast<size_t>(resolution)].data(); }
    float* Spectrum(Resolution resolution) { return spectra[static_cast<size_t>(resolution)].data(); }
    int SpectrumLength() const { return spectrumLength; }
    double SampleRate() const { return sampleRate; }
    const float* History() const { return history.data(); }
    const std::vector<double>& Window(Resolution resolution) const { return windows[static_cast<size_t>(resolution)]; }

private:
    const double sampleRate;
    int spectrumLength = kSize;
    std::vector<float> history;
    std::unique_ptr<FFT> fft;
    AlignedFloatArray work{kSize};
    std::array<std::vector<double>, 3> windows;
    std::array<std::vector<float>, 3> spectra;
};
