/*
 * Builds a looping noise table by shaping a spectrum and transforming it back. Generate
 * accumulates Gaussian bands in profile, gives each bin a random phase to fill spectrum, has
 * InverseTransform write the real signal into the caller's buffer, then scales that buffer by its
 * peak. Spectrum keeps the values from before scaling, so a later InverseTransform call yields the
 * unnormalised signal.
 */
#include "core/PadSynthTable.h"

#include "core/PocketFFT.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{
constexpr double kPi = 3.14159265358979323846;
// Beyond x^2 = 14.71 a band's Gaussian is below 4e-7 of its peak.
constexpr double kGaussianLimit = 14.71280603;
constexpr double kSilence = 1e-5;
constexpr double kHeadroom = 1.4142;
} // namespace

// pocketfft's real plan works in place on FFTPACK's half-complex order
// (r0, r1, i1, r2, i2, ..., r(N/2)); the scratch holds that order.
struct PadSynthTable::Plan
{
    Plan() : fft(kSize) {}
    pocketfft::detail::pocketfft_r<double> fft;
};

PadSynthTable::PadSynthTable()
    : spectrum(new std::complex<double>[kBins + 1]), plan(new Plan), profile(new double[kBins])
{
    // Zeroed bins make an InverseTransform that comes before the first Generate yield silence.
    std::fill(spectrum.get(), spectrum.get() + kBins + 1, std::complex<double>(0.0, 0.0));
    std::fill(profile.get(), profile.get() + kBins, 0.0);
}

// Defined here, where Plan is complete, because unique_ptr must see the whole type to delete it.
PadSynthTable::~PadSynthTable() = default;

void PadSynthTable::Generate(double sampleRate, const std::vector<Harmonic>& harmonics, double baseFrequency,
                             double bandwidthScale, double* output)
{
    if (output == nullptr)
        return;
    std::fill(profile.get(), profile.get() + kBins, 0.0);
    const double n = static_cast<double>(kSize);
    for (const Harmonic& h : harmonics)
    {
        const double k = h.factor;
        const double widthHz =
            (std::pow(2.0, h.bandwidth / 1200.0) - 1.0) * baseFrequency * std::pow(k, bandwidthScale);
        // At 48000 Hz with base 480, factor 1 and 1200 cents, widthHz is 480, bw 0.005 and fr
        // 0.01; lo clamps to 0 and hi becomes int(7865.32) = 7865.
        const double bw = widthHz / (2.0 * sampleRate);
        const double fr = baseFrequency * k / sampleRate;
        if (!(bw > 0.0) || !std::isfinite(bw) || !std::isfinite(fr))
            continue; // a band of no width adds nothing
        const double loBin = (fr - 4.0 * bw) * n;
        const double hiBin = (fr + 4.0 * bw) * n + 1.0;
        const int lo = loBin > 0.0 ? static_cast<int>(std::min(loBin, static_cast<double>(kBins))) : 0;
        const int hi = hiBin > 0.0 ? static_cast<int>(std::min(hiBin, static_cast<double>(kBins))) : 0;
        for (int i = lo; i < hi; ++i)
        {
            const double x = (i / n - fr) / bw;
            // Four widths on each side cover the cut-off at sqrt(14.71) = 3.84, and dividing by bw
            // keeps an unclipped band's sum about the same however wide it is.
            if (x * x <= kGaussianLimit)
                profile[i] += h.amplitude * std::exp(-x * x) / bw;
        }
    }

    for (int i = 0; i < kBins; ++i)
    {
        const double phase = 2.0 * kPi * static_cast<double>(std::rand() % 32768) / 32768.0;
        spectrum[i] = std::complex<double>(profile[i] * std::cos(phase), profile[i] * std::sin(phase));
    }
    spectrum[kBins] = 0.0;

    InverseTransform(output);

    double peak = 0.0;
    for (int i = 0; i < kSize; ++i)
        peak = std::max(peak, std::fabs(output[i]));
    const double divisor = peak < kSilence ? kSilence * kHeadroom : peak * kHeadroom;
    for (int i = 0; i < kSize; ++i)
        output[i] /= divisor;
}

void PadSynthTable::InverseTransform(double* output)
{
    if (output == nullptr)
        return;
    // Half-complex order; the imaginary parts of bins 0 and N/2 drop out of
    // a real signal's inverse.
    output[0] = spectrum[0].real();
    for (int k = 1; k < kBins; ++k)
    {
        output[2 * k - 1] = spectrum[k].real();
        output[2 * k] = spectrum[k].imag();
    }
    output[kSize - 1] = spectrum[kBins].real();
    plan->fft.exec(output, 1.0, false);
}
