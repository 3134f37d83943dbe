#pragma once

#include "core/STFT.h"
#include "trackers/bass/BassPeakList.h"
#include "trackers/bass/HighPassSvf.h"
#include "trackers/bass/Minimal2TrackingModule.h"

#include <atomic>
#include <cstdint>
#include <memory>

// The bass analysis in front of the Minimal2 core. Every 256-sample hop runs
// the input through three high-passes (cutoffs at notes 45, 33 and 28) into
// three histories of W, 2W and 4W samples (W = 1024: 1024, 2048, 4096), takes
// Kaiser-windowed 8192-point spectra of them (bins 0..511, about 5.4 Hz wide
// at 44100 Hz, scaled by 1.5 / window length), builds a masked peak list per
// spectrum (at most 20, strongest first; masking ratios 4, 8 and 16) and hands
// everything to Minimal2TrackingModule::TrackHop.
//
// An OndrelModule in form only, owned and called by the bass tracker module.
//
// Threads: ProcessAudioFrame and the core's operations on the owner's tracking
// thread (or inline on the audio thread). Prepare may come from another thread
// while a hop runs: it only posts the new rate, which the next hop takes up
// before it filters anything (filter coefficients and rates change between
// hops, the filter states and histories carry on). Construction allocates the
// transforms; a hop allocates nothing.
class TrioTrackingModule : public Minimal2TrackingModule
{
public:
    TrioTrackingModule(ModuleAPI& api, int32_t lowestNote, float windowLength);
    ~TrioTrackingModule() override;

    void Prepare(bool flag, int32_t sampleRate, int32_t blockSize) override;
    // One hop of a mono or stereo block (the left channel is read); any other
    // kind returns null and changes nothing. Of work only the frame period is
    // read. Returns the core's frame.
    OndrelFrame* ProcessAudioFrame(SignalBlock& block, OndrelFrame* work) override;
    void BuildPanel(const std::string& displayName) override;
    void PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop) override;

    int FindPeaks(int32_t labels[kBins]) override;
    void MarkExplained(const FrameVoice& voice, const int32_t labels[kBins], float explained[kRegions]) override;
    float ExplainedShare(const OndrelFrame& owner, const int32_t labels[kBins], const float explained[kRegions],
                         const FrameVoice& voice) override;
    float SpectrumAt(float hz) override;
    float SpectrumAt2(float hz) override;
    float SpectrumAt3(float hz) override;

    enum Resolution
    {
        kShort = 0,
        kMedium = 1,
        kLong = 2,
    };
    static constexpr float kMaskingRatio[3] = {4.0f, 8.0f, 16.0f};
    static constexpr int kCutoffNote[3] = {45, 33, 28};

    // What the last hop left, for the owner and the tests.
    const float* Spectrum(int resolution) const { return spectra[resolution]; }
    const BassPeakList& Peaks(int resolution) const { return peaks[resolution]; }
    int WindowLength(int resolution) const { return lengths[resolution]; }
    // The rate the next hop analyses at: a rate posted by Prepare and not yet
    // taken up, else the current one. For the owner's hop period.
    double RateOfNextHop() const
    {
        const int32_t pending = pendingRate.load();
        return pending > 0 ? static_cast<double>(pending) : sampleRate;
    }
    // Replaces the spectra (tests of the spectrum readers).
    void SetSpectrum(int resolution, const float* bins);

private:
    void InstallPendingRate();
    // Raises table[r] to each of the voice's harmonic amplitudes whose bin
    // lies in region r (bins outside 1..511 and regions beyond the table are
    // left out).
    void RaiseRegions(const FrameVoice& voice, const int32_t labels[kBins], float table[kRegions]) const;

    const int32_t lowestNote;
    const float windowLength;
    int lengths[3];
    std::unique_ptr<STFT> stft[3];
    HighPassSvf filters[3];
    BassPeakList peaks[3];
    float spectra[3][kBins] = {};
    float filtered[SignalBlock::kMaxFrames] = {};
    std::atomic<int32_t> pendingRate{0};
};
