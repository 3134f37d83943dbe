#pragma once

#include "engine/ResonatorBank.h"
#include "trackers/hex/MinimalTrackingModule.h"

#include <array>
#include <cstdint>
#include <memory>

// A single-string tracker whose spectrum comes from a bank of 256 resonators
// at logarithmically spaced centres (band i at lowest x (highest /
// lowest)^(i / 255)) instead of a transform. Each band's window is the
// sample rate over its spacing to the next band, divided by the bandwidth
// divisor and clipped to 10..1500 samples; with two banks a second bank with
// 1.5 times longer windows supplies the spectrum in which the peaks are
// searched. The five strongest peaks go to the MinimalTrackingModule core;
// there is no level meter and no release test.
//
// An alternative front end beside MonoTrackingModule that no module builds
// yet. Threads as the mono tracker: Prepare before the hops, then every call
// on one thread; Prepare allocates the banks, a hop allocates nothing.
class DuoTrackingModule : public MinimalTrackingModule
{
public:
    static constexpr int kBands = 256;
    static constexpr int kMaxCoreInput = 5;
    static constexpr double kShortestWindow = 10.0;
    static constexpr double kLongestWindow = 1500.0;

    DuoTrackingModule(ModuleAPI& api, int32_t openNote, int32_t maxNotes, float lowestFrequency, float highestFrequency,
                      bool twoBanks, double bandwidthDivisor);
    ~DuoTrackingModule() override;

    void Prepare(bool flag, int32_t sampleRate, int32_t blockSize) override;
    // One hop of a mono or stereo block (the first channel); null for any
    // other kind or before Prepare. Of frame only the frame period is read.
    OndrelFrame* ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame) override;
    // Sets the colour 0xff008000 and draws nothing.
    void PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop) override;
    float SpectrumAt(float hz) override;

    float CentreFrequency(int band) const;
    double LongWindow(int band) const { return longWindows[static_cast<size_t>(band)]; }
    double ShortWindow(int band) const { return shortWindows[static_cast<size_t>(band)]; }
    bool HasLongBank() const { return longBank != nullptr; }
    const float* BandSpectrum() const { return bandSpectrum.data(); }
    int PeakCount() const { return peakCount; }
    const SpectralPeak& Peak(int i) const { return peaks[static_cast<size_t>(i)]; }

    // Replaces the band spectra and runs the peak step and the core on them
    // as a hop does after its banks (tests of that step).
    OndrelFrame* AnalyseBands(const float* bands, const float* longBands, const OndrelFrame& frame);

private:
    OndrelFrame* AnalyseCurrentBands(const OndrelFrame& frame);
    static void Magnitudes(const ResonatorBank& bank, std::array<float, kBands>& out);

    const float lowestFrequency;
    const float highestFrequency;
    double sampleRate = 0.0;
    const bool twoBanks;
    const double bandwidthDivisor;
    std::unique_ptr<ResonatorBank> longBank;
    std::unique_ptr<ResonatorBank> shortBank;
    std::array<float, kBands> bandSpectrum{};
    std::array<float, kBands> longBandSpectrum{};
    std::array<double, kBands + 1> centres{};
    std::array<double, kBands> longWindows{};
    std::array<double, kBands> shortWindows{};
    std::array<SpectralPeak, kBands / 2> peaks{};
    int peakCount = 0;
};
