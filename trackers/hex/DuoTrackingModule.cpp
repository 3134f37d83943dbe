/*
 * Turns each audio block into magnitudes on 256 logarithmically spaced bands, picks the local
 * maxima and passes at most five of them to TrackPeaks of the base class. Prepare derives centres
 * and windows and builds the banks; until it has succeeded once, ProcessAudioFrame returns null. A
 * hop fills bandSpectrum from the short bank and, with two banks, longBandSpectrum from the long
 * one, and AnalyseCurrentBands then works on both. AnalyseBands enters at that same point with the
 * caller's spectra, and SpectrumAt answers from whatever bandSpectrum holds last.
 */
#include "trackers/hex/DuoTrackingModule.h"

#include "framework/ModuleAPI.h"
#include "trackers/hex/LogParabolicPeak.h"
#include "trackers/hex/PeakOrder.h"

#include <algorithm>
#include <cmath>
#include <complex>

DuoTrackingModule::DuoTrackingModule(ModuleAPI& moduleApi, int32_t open, int32_t notes, float lowest, float highest,
                                     bool two, double divisor)
    : MinimalTrackingModule(moduleApi, open, notes), lowestFrequency(lowest), highestFrequency(highest), twoBanks(two),
      bandwidthDivisor(divisor)
{
}

DuoTrackingModule::~DuoTrackingModule() = default;

float DuoTrackingModule::CentreFrequency(int band) const
{
    return static_cast<float>(lowestFrequency *
                              std::pow(static_cast<double>(highestFrequency) / lowestFrequency, band / 255.0));
}

void DuoTrackingModule::Prepare(bool, int32_t rate, int32_t)
{
    // The negated comparisons also turn away NaN. A rejected call leaves earlier banks and tables
    // as they were.
    if (rate <= 0 || !(lowestFrequency > 0.0f) || !(highestFrequency > lowestFrequency) || !(bandwidthDivisor > 0.0))
        return;
    sampleRate = rate;
    const double ratio = static_cast<double>(highestFrequency) / lowestFrequency;
    // One centre more than there are bands, because band 255 needs a next neighbour for its
    // spacing. From 100 to 1600 Hz, centre 255 is 1600 and centre 256 about 1617.5.
    for (int i = 0; i <= kBands; ++i)
        centres[static_cast<size_t>(i)] = lowestFrequency * std::pow(ratio, i / 255.0);
    for (int i = 0; i < kBands; ++i)
    {
        const double w =
            sampleRate / (centres[static_cast<size_t>(i + 1)] - centres[static_cast<size_t>(i)]) / bandwidthDivisor;
        longWindows[static_cast<size_t>(i)] = std::clamp(w, kShortestWindow, kLongestWindow);
        // Taken from the unclipped w, so both windows are 1500 once w reaches 2250. For the last
        // band of a 100 to 1600 Hz range at 48000 Hz with divisor 10, w is about 274 and the short
        // window about 183.
        shortWindows[static_cast<size_t>(i)] = std::clamp(w / 1.5, kShortestWindow, kLongestWindow);
    }
    if (twoBanks)
    {
        longBank = std::make_unique<ResonatorBank>();
        longBank->SetDivisorTable(longWindows.data());
        longBank->Prepare(centres.data(), kBands, 3, sampleRate);
    }
    shortBank = std::make_unique<ResonatorBank>();
    shortBank->SetDivisorTable(shortWindows.data());
    shortBank->Prepare(centres.data(), kBands, 3, sampleRate);
}

void DuoTrackingModule::PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop*)
{
    api.SetColourARGB(0xff008000u);
    (void)mouse.Over(panel);
}

float DuoTrackingModule::SpectrumAt(float hz)
{
    if (!(hz > 0.0f))
        return 0.0f;
    // The inverse of CentreFrequency, as a fractional band. The lowest frequency itself maps to 0,
    // which the next test refuses.
    const auto b = static_cast<float>(255.0 * std::log(static_cast<double>(hz) / lowestFrequency) /
                                      std::log(static_cast<double>(highestFrequency) / lowestFrequency));
    if (!(b > 0.0f))
        return 0.0f;
    const auto i = static_cast<int>(b);
    if (i > kBands - 2)
        return 0.0f;
    // Linear weights: b = 10.25 gives i = 10 and w = 0.75, so band 10 counts three quarters and
    // band 11 one quarter. Index 254 is the last with a right neighbour to blend in.
    const float w = static_cast<float>(i) - b + 1.0f;
    return bandSpectrum[static_cast<size_t>(i)] * w + bandSpectrum[static_cast<size_t>(i + 1)] * (1.0f - w);
}

void DuoTrackingModule::Magnitudes(const ResonatorBank& bank, std::array<float, kBands>& out)
{
    std::complex<float> bands[kBands];
    bank.Process(bands, kBands, nullptr);
    for (int i = 0; i < kBands; ++i)
        out[static_cast<size_t>(i)] = std::abs(bands[i]);
}

OndrelFrame* DuoTrackingModule::ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame)
{
    const float* input = nullptr;
    if (const auto* mono = block.Mono())
        input = mono->samples;
    else if (const auto* stereo = block.Stereo())
        input = stereo->left;
    if (input == nullptr || shortBank == nullptr)
        return nullptr;
    const int n = std::clamp(static_cast<int>(block.frames), 0, static_cast<int>(SignalBlock::kMaxFrames));
    shortBank->Run(input, n);
    Magnitudes(*shortBank, bandSpectrum);
    if (longBank != nullptr)
    {
        longBank->Run(input, n);
        Magnitudes(*longBank, longBandSpectrum);
    }
    static const OndrelFrame kNoPeriod{};
    return AnalyseCurrentBands(frame != nullptr ? *frame : kNoPeriod);
}

OndrelFrame* DuoTrackingModule::AnalyseBands(const float* bands, const float* longBands, const OndrelFrame& frame)
{
    std::copy(bands, bands + kBands, bandSpectrum.begin());
    // With null longBands the previous long spectrum stays, and with two banks the peaks are still
    // searched in it.
    if (longBands != nullptr)
        std::copy(longBands, longBands + kBands, longBandSpectrum.begin());
    return AnalyseCurrentBands(frame);
}

OndrelFrame* DuoTrackingModule::AnalyseCurrentBands(const OndrelFrame& frame)
{
    const std::array<float, kBands>& searched = twoBanks ? longBandSpectrum : bandSpectrum;
    const double ratio = static_cast<double>(highestFrequency) / lowestFrequency;
    peakCount = 0;
    for (int i = 1; i <= kBands - 2; ++i)
    {
        // The plateau tests look two bands out: bands 1 and 254 test only
        // what lies inside the bank.
        const float before2 = i >= 2 ? searched[static_cast<size_t>(i - 2)] : searched[0];
        const float after2 = i <= kBands - 3 ? searched[static_cast<size_t>(i + 2)] : searched[kBands - 1];
        const float window[5] = {before2, searched[static_cast<size_t>(i - 1)], searched[static_cast<size_t>(i)],
                                 searched[static_cast<size_t>(i + 1)], after2};
        const ParabolicPeak p = LogParabolicPeak(window, 2);
        if (!p.found || peakCount >= static_cast<int>(peaks.size()))
            continue;
        const float x = p.position - 2.0f + static_cast<float>(i);
        const float own = bandSpectrum[static_cast<size_t>(i)];
        // The searched spectrum places the peak, but the short bank limits its size to between two
        // thirds of its own value and that value. With own = 3, a peak of 5 becomes 3, 2.5 stays
        // and 1 becomes 2.
        const float magnitude = std::max(std::min(p.magnitude, own), own / 1.5f);
        peaks[static_cast<size_t>(peakCount++)] =
            SpectralPeak{static_cast<float>(lowestFrequency * std::pow(ratio, x / 255.0)), magnitude};
    }
    // Sorting must precede the cut, or the lowest five peaks would be kept instead of the
    // strongest. Only the filled part is sorted; the rest holds leftovers of earlier hops.
    std::sort(peaks.begin(), peaks.begin() + peakCount, StrongestFirst);
    peakCount = std::min(peakCount, kMaxCoreInput);
    return TrackPeaks(peaks.data(), peakCount, frame);
}
