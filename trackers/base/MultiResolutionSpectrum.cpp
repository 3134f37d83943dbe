/*
 * Keeps a sliding history of 4096 samples and computes three magnitude spectra from its newest
 * part, trading frequency resolution against time resolution. The constructor fixes the window
 * tables and array sizes; each Step then shifts the history and runs the same transform once per
 * window length through one shared work buffer.
 */
#include "trackers/base/MultiResolutionSpectrum.h"

#include "core/WindowTables.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kKaiserBeta = 4.0;
constexpr int kStepSamples = 256;
constexpr int kResolutionSteps[3] = {10, 6, 2}; // long, medium, short
} // namespace

int MultiResolutionSpectrum::LadderLength(int step)
{
    step = std::clamp(step, 0, kLadderSteps - 1);
    // Step 10 gives the full 4096 samples, so no window outgrows the history. Step 2 gives 4096 /
    // 1.19^8 = 1018.55, rounded to 1019.
    return static_cast<int>(std::lround(kSize / std::pow(1.19, 10 - step)));
}

int MultiResolutionSpectrum::WindowLength(Resolution resolution)
{
    return LadderLength(kResolutionSteps[static_cast<int>(resolution)]);
}

MultiResolutionSpectrum::MultiResolutionSpectrum(double rate)
    : sampleRate(rate), history(kSize, 0.0f), fft(CreateFFT(kSize, 0))
{
    // The partial measurements read harmonics up to 20 kHz plus one bin; at
    // the engine's rates that lies below bin 2048, at lower rates the zeros
    // beyond bin 2047 are made long enough.
    if (sampleRate > 0.0)
    {
        const double highest = 20000.0 * kSize / sampleRate + 2.0;
        // The length grows only at rates below about 20 kHz: at 16000 Hz, 5120 + 2 makes it 5122,
        // while at 48000 Hz it stays 4096.
        spectrumLength = std::max(kSize, static_cast<int>(std::ceil(highest)));
    }
    for (size_t r = 0; r < 3; ++r)
    {
        const int length = WindowLength(static_cast<Resolution>(r));
        windows[r].assign(static_cast<size_t>(length), 0.0);
        MakeKaiserWindow(windows[r].data(), static_cast<uint32_t>(length), kKaiserBeta);
        spectra[r].assign(static_cast<size_t>(spectrumLength), 0.0f);
    }
}

void MultiResolutionSpectrum::Step(const float* samples)
{
    std::copy(history.begin() + kStepSamples, history.end(), history.begin());
    std::copy(samples, samples + kStepSamples, history.end() - kStepSamples);

    for (size_t r = 0; r < 3; ++r)
    {
        const std::vector<double>& window = windows[r];
        const int length = static_cast<int>(window.size());
        const float* newest = history.data() + (kSize - length);
        // Cleared for each resolution, since a shorter window would otherwise leave samples of the
        // longer one before it behind its end.
        std::fill(work.data, work.data + kSize, 0.0f);
        for (int i = 0; i < length; ++i)
            work[static_cast<uint32_t>(i)] = static_cast<float>(newest[i] * window[static_cast<size_t>(i)]);
        float* out = spectra[r].data();
        fft->Magnitudes(work.data, out, kBins);
        // Dividing by the window length puts the three spectra on a comparable scale despite their
        // different lengths.
        const double norm = 1.0 / length;
        for (int k = 0; k < kBins; ++k)
            out[k] = static_cast<float>(out[k] * norm);
    }
}
