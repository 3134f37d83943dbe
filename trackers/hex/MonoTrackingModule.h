#pragma once

#include "core/STFT.h"
#include "trackers/bass/HighPassSvf.h"
#include "trackers/hex/MinimalTrackingModule.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

// The tracker of one string of a hexaphonic pickup, in front of the
// MinimalTrackingModule core. Per 256-sample block of the string's channel it
// high-passes the samples at the open-string frequency, keeps two 4096-point
// spectra (Blackman-Harris windows of four and eight open-string periods, at
// most 4096 samples each, scaled by 1.5 / the uncapped length), picks the
// short spectrum's peaks (the 20 strongest, keeping the strongest peak below
// 2.5 x the open string among them), measures a level for the owner's meter,
// empties the peak list when the long window holds clearly more than the short
// one (the string was just damped), and runs the core.
//
// An OndrelModule in form only: the hex tracker creates and prepares one per
// string and calls it on its tracking thread. Construction allocates the
// transforms; a hop allocates nothing. levelMeter is the only value read from
// another thread (the panel).
class MonoTrackingModule : public MinimalTrackingModule
{
public:
    static constexpr int kTransformSize = 4096;
    static constexpr int kBins = 512;
    static constexpr int kMaxCoreInput = 20;
    // Among the first 40 peaks, the strongest below this many open-string
    // frequencies keeps a place in the list.
    static constexpr int kProtectedSearch = 40;
    static constexpr float kProtectedRatio = 2.5f;

    // periodFactor: four periods of the open string in samples.
    MonoTrackingModule(ModuleAPI& api, int32_t openNote, float periodFactor);
    ~MonoTrackingModule() override;

    // Stores the rate and designs the high-pass at the open string; the
    // filter states carry on.
    void Prepare(bool flag, int32_t sampleRate, int32_t blockSize) override;
    // One hop of a mono or stereo block (the first channel); null for any
    // other kind. Of frame only the frame period is read.
    OndrelFrame* ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame) override;
    // Draws nothing.
    void PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop) override;
    float SpectrumAt(float hz) override;

    float LongSpectrumAt(float hz) const;
    float LevelMeter() const { return levelMeter.load(std::memory_order_relaxed); }
    double SampleRate() const { return sampleRate; }
    float PeriodFactor() const { return periodFactor; }
    int ShortWindow() const { return shortWindow; }
    int LongWindow() const { return longWindow; }
    // The factors the two spectra were scaled by.
    double ShortScale() const { return shortScale; }
    double LongScale() const { return longScale; }
    const float* ShortSpectrum() const { return shortSpectrum.data(); }
    const float* LongSpectrum() const { return longSpectrum.data(); }
    // The peaks handed to the core in the last hop.
    int PeakCount() const { return peakCount; }
    const SpectralPeak& Peak(int i) const { return peaks[static_cast<size_t>(i)]; }

    // Cuts a peak list (strongest first) to 20, keeping the protected peak
    // (the first of the first 40 below limitHz) in the 20th place when it
    // ranks lower. Returns the new count.
    static int LimitPeaks(SpectralPeak* list, int count, float limitHz);

    // Replaces the spectra and runs the peak, level and release steps and the
    // core on them as a hop does after its transforms (tests of those steps).
    OndrelFrame* AnalyseSpectra(const float* shortBins, const float* longBins, const OndrelFrame& frame);

private:
    OndrelFrame* AnalyseCurrentSpectra(const OndrelFrame& frame);
    static float ReadBins(const std::array<float, kBins>& bins, float hz, double rate);

    double sampleRate = 44100.0;
    const float periodFactor;
    int shortWindow = 1;
    int longWindow = 1;
    double shortScale = 1.0;
    double longScale = 1.0;
    std::unique_ptr<STFT> shortStft;
    std::unique_ptr<STFT> longStft;
    std::atomic<float> levelMeter{0.0f};
    std::array<float, kBins> shortSpectrum{};
    std::array<float, kBins> longSpectrum{};
    HighPassSvf highPass;
    std::array<float, SignalBlock::kMaxFrames> filtered{};
    std::array<SpectralPeak, kBins / 2> peaks{};
    int peakCount = 0;
};
