#pragma once

#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

// Band-limited noise tables by the PADsynth method: every harmonic spreads
// its amplitude over a Gaussian band of bins, each bin gets a random phase,
// and one inverse real FFT of 262,144 points turns the spectrum into a
// seamlessly looping table. Used for the modulators' wobble noise and for
// the string pads' wavetables.
//
// A table owns its spectrum, its FFT plan and its amplitude profile on the
// heap (about 3 MB together); the caller owns the output. Generate draws the
// phases from the C library's shared random generator.
//
// Threads: one table per thread; not for the audio thread (the FFT allocates
// its scratch).
class PadSynthTable
{
public:
    static constexpr int kSize = 262144;
    static constexpr int kBins = kSize / 2;

    struct Harmonic
    {
        float factor = 1.0f;    // multiple of the base frequency
        float amplitude = 0.0f; // linear
        float bandwidth = 0.0f; // cents
    };

    PadSynthTable();
    ~PadSynthTable();

    // Fills output (kSize values) with the table for the harmonics of
    // baseFrequency at sampleRate; bandwidthScale widens the bands of higher
    // harmonics (factor^scale). The output peaks at 1/1.4142 in magnitude; a
    // silent result (no harmonics, or nothing audible) is divided by 1.4142e-5
    // instead, so it stays near zero.
    void Generate(double sampleRate, const std::vector<Harmonic>& harmonics, double baseFrequency,
                  double bandwidthScale, double* output);

    // The spectrum of the last Generate (bins 0 .. kSize/2).
    const std::complex<double>* Spectrum() const { return spectrum.get(); }
    // The unscaled inverse real transform of the current spectrum into
    // output (kSize values); Generate runs it before normalising.
    void InverseTransform(double* output);

private:
    struct Plan;
    std::unique_ptr<std::complex<double>[]> spectrum; // kBins + 1
    std::unique_ptr<Plan> plan;
    std::unique_ptr<double[]> profile; // kBins
};
