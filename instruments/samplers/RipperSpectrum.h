#pragma once

#include <cmath>
#include <memory>
#include <vector>

// The spectral steps of the sample recorder: a Hann-windowed magnitude
// spectrum of 8,192 points, its peaks, the mask that tells genuine peaks from
// the skirts of stronger neighbours, and the repair of partial tracks that sit
// between two stronger harmonics.
//
// Threads: the recorder's analysis thread only. BandAnalyzer::Analyze
// allocates pocketfft's scratch on every call, so none of this runs on the
// audio thread.
namespace Ripper
{
constexpr int kPoints = 8192;   // transform length
constexpr int kBins = 4095;     // bins 0..4094 of a spectrum are filled
constexpr int kMaskBins = 4096; // length of the peak mask
constexpr int kPartials = 128;  // slot k holds harmonic k; slot 0 is a sub-harmonic slot

struct SpectrumPeak
{
    float position = 0.0f; // in bins, fractional
    float amplitude = 0.0f;
};

struct PartialTrack
{
    float frequency = 0.0f; // in bins of the 8,192-point spectrum
    float amplitude = 0.0f; // linear, in the units of the spectra
    int blockCounter = 0;   // blocks since the note started
};

class BandAnalyzer
{
public:
    // length: the window's length in samples, clamped to 1..8192. The plan is
    // made here, once per note.
    explicit BandAnalyzer(int length);
    ~BandAnalyzer();

    int GetLength() const { return length; }
    // Writes the magnitudes of the first `length` samples into spectrum[0..4094]
    // (sqrt(re^2 + im^2) / length x 5); spectrum[4095..8191] are left as they are.
    void Analyze(const float* samples, float* spectrum);

private:
    struct Plan;
    int length;
    std::unique_ptr<Plan> plan;
};

// The local maxima of spectrum at centre bins 3..4093, positioned by a
// parabola through the logarithms (or the plain values where a neighbour is
// zero), kept when the vertex lies in [3, 4094); amplitude = spectrum[c] x
// scale. Ascending bin order; appends to out after clearing it.
void FindSpectrumPeaks(const float* spectrum, float scale, std::vector<SpectrumPeak>& out);

// Raises mask[0..4095] to the skirts of the peaks: start x the peak's level two
// bins away, falling by decay per bin until below 0.0001. scratch holds 4096 floats.
void BuildPeakMask(const std::vector<SpectrumPeak>& peaks, float* mask, float* scratch, float start, float decay);

// One pass over the 128 tracks: a track lying between two stronger
// neighbouring harmonics (or below a stronger second harmonic) is moved
// between them and takes the spectrum's amplitude there.
void RepairPartials(PartialTrack* tracks, const float* spectrum, float binsPerHarmonic);

inline int RoundHalfUp(double x)
{
    return static_cast<int>(std::floor(x + 0.5));
}
} // namespace Ripper
