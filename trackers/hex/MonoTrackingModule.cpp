/*
 * Turns one string's audio into two spectra per hop, reduces the short one to a ranked peak list
 * and hands that list to the inherited TrackPeaks. ProcessAudioFrame filters the block, feeds both
 * transforms and scales their bins; AnalyseSpectra copies in ready-made bins instead. Both paths
 * meet in AnalyseCurrentSpectra, which works only on the stored spectra, so these must be complete
 * and scaled before it runs. The core then reads the short spectrum back through SpectrumAt, while
 * the long one serves only the release test.
 */
#include "trackers/hex/MonoTrackingModule.h"

#include "core/Sprite.h"
#include "trackers/hex/LogParabolicPeak.h"
#include "trackers/hex/PeakOrder.h"

#include <algorithm>
#include <cmath>

namespace
{
int RoundHalfUp(double x)
{
    return static_cast<int>(std::floor(x + 0.5));
}

// A window of the period factor's length (nearest sample), within 1..4096.
int WindowLength(double samples)
{
    return std::clamp(RoundHalfUp(samples), 1, MonoTrackingModule::kTransformSize);
}

constexpr float kReleaseRatio = 1.5f;
} // namespace

MonoTrackingModule::MonoTrackingModule(ModuleAPI& moduleApi, int32_t open, float factor)
    : MinimalTrackingModule(moduleApi, open, 2), periodFactor(factor)
{
    // A low string at 88.2 or 96 kHz would need more than the transform
    // holds: both windows stop at 4096 samples, and both spectra keep the
    // scale of their full length.
    shortWindow = WindowLength(factor);
    longWindow = WindowLength(2.0 * factor);
    // The divisor is the rounded length before the 4096 cap, and at least 1 so a tiny factor
    // cannot divide by zero. With a factor of 2140.8 the short window is 2141 samples; the long
    // one rounds to 4282 and is cut to 4096, yet its scale stays 1.5 / 4282.
    shortScale = 1.5 / std::max(RoundHalfUp(factor), 1);
    longScale = 1.5 / std::max(RoundHalfUp(2.0 * factor), 1);
    shortStft =
        std::make_unique<STFT>(static_cast<uint32_t>(shortWindow), kTransformSize, WindowBlackmanHarrisWide, false);
    longStft =
        std::make_unique<STFT>(static_cast<uint32_t>(longWindow), kTransformSize, WindowBlackmanHarrisWide, false);
}

MonoTrackingModule::~MonoTrackingModule() = default;

void MonoTrackingModule::Prepare(bool, int32_t rate, int32_t)
{
    // A rate of zero or less keeps the previous rate and filter design, since the rate divides in
    // ReadBins.
    if (rate <= 0)
        return;
    sampleRate = rate;
    highPass.Design(NoteToFrequency(openNote), sampleRate);
}

void MonoTrackingModule::PaintBody(const Sprite&, MouseState&, RenderLoop*)
{
}

float MonoTrackingModule::ReadBins(const std::array<float, kBins>& bins, float hz, double rate)
{
    // Linear interpolation between neighbouring bins. At 44100 Hz, 440 Hz falls at b = 40.87, so i
    // = 40 and w = 0.13: the result takes 13 % of bin 40 and 87 % of bin 41.
    const auto b = static_cast<float>(static_cast<double>(hz) / rate * kTransformSize);
    // Written as a negated comparison so that NaN is rejected along with zero and negative
    // positions.
    if (!(b > 0.0f))
        return 0.0f;
    const auto i = static_cast<int>(b);
    // The last usable i is 510, because bin i + 1 is read as well.
    if (i > kBins - 2)
        return 0.0f;
    const float w = static_cast<float>(i) - b + 1.0f;
    return bins[static_cast<size_t>(i)] * w + bins[static_cast<size_t>(i + 1)] * (1.0f - w);
}

float MonoTrackingModule::SpectrumAt(float hz)
{
    return ReadBins(shortSpectrum, hz, sampleRate);
}

float MonoTrackingModule::LongSpectrumAt(float hz) const
{
    return ReadBins(longSpectrum, hz, sampleRate);
}

int MonoTrackingModule::LimitPeaks(SpectralPeak* list, int count, float limitHz)
{
    if (count <= kMaxCoreInput)
        return count;
    int protectedPeak = -1;
    for (int i = 0; i < std::min(count, kProtectedSearch); ++i)
        if (list[i].frequency < limitHz)
        {
            protectedPeak = i;
            break;
        }
    // With 30 peaks and the protected one at index 25, it overwrites index 19. The list stays
    // strongest first, since everything before index 19 ranks above it.
    if (protectedPeak >= kMaxCoreInput)
        list[kMaxCoreInput - 1] = list[protectedPeak];
    return kMaxCoreInput;
}

OndrelFrame* MonoTrackingModule::ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame)
{
    const float* input = nullptr;
    if (const auto* mono = block.Mono())
        input = mono->samples;
    else if (const auto* stereo = block.Stereo())
        input = stereo->left;
    // Leaves before the filter and transforms are touched, so an unsupported block does not
    // advance their state.
    if (input == nullptr)
        return nullptr;

    const int n = std::clamp(static_cast<int>(block.frames), 0, static_cast<int>(SignalBlock::kMaxFrames));
    highPass.Process(input, filtered.data(), n);
    shortStft->Push(filtered.data(), static_cast<uint32_t>(n), 1.0f);
    longStft->Push(filtered.data(), static_cast<uint32_t>(n), 1.0f);
    shortStft->Analyse(shortSpectrum.data(), kBins);
    longStft->Analyse(longSpectrum.data(), kBins);
    for (float& bin : shortSpectrum)
        bin = static_cast<float>(bin * shortScale);
    for (float& bin : longSpectrum)
        bin = static_cast<float>(bin * longScale);

    static const OndrelFrame kNoPeriod{};
    return AnalyseCurrentSpectra(frame != nullptr ? *frame : kNoPeriod);
}

// Both arrays must hold kBins values that already carry the window scaling; none is applied here.
OndrelFrame* MonoTrackingModule::AnalyseSpectra(const float* shortBins, const float* longBins, const OndrelFrame& frame)
{
    std::copy(shortBins, shortBins + kBins, shortSpectrum.begin());
    std::copy(longBins, longBins + kBins, longSpectrum.begin());
    return AnalyseCurrentSpectra(frame);
}

OndrelFrame* MonoTrackingModule::AnalyseCurrentSpectra(const OndrelFrame& frame)
{
    peakCount = 0;
    // Stops two bins short of either end, so a peak at k has two neighbours on both sides.
    for (int k = 2; k <= kBins - 3; ++k)
    {
        if (!(shortSpectrum[static_cast<size_t>(k)] > 0.0f))
            continue;
        const ParabolicPeak p = LogParabolicPeak(shortSpectrum.data(), k);
        if (p.found && peakCount < static_cast<int>(peaks.size()))
            peaks[static_cast<size_t>(peakCount++)] =
                SpectralPeak{static_cast<float>(p.position * sampleRate / kTransformSize), p.magnitude};
    }
    // The cut to 20 and the level below both rely on rank, so sorting has to come first.
    std::sort(peaks.begin(), peaks.begin() + peakCount, StrongestFirst);
    peakCount = LimitPeaks(peaks.data(), peakCount, kProtectedRatio * static_cast<float>(NoteToFrequency(openNote)));

    // The level comes from the third strongest peak, or the weakest when there are fewer than
    // three, and is 0 without peaks. It is taken before the release test, so a damped string still
    // reports it.
    float level = 0.0f;
    if (peakCount >= 3)
        level = Level(peaks[2].magnitude);
    else if (peakCount > 0)
        level = Level(peaks[static_cast<size_t>(peakCount - 1)].magnitude);
    levelMeter.exchange(level);

    if (peakCount > 0)
    {
        float shortSum = 0.0f, longSum = 0.0f;
        for (int i = 0; i < peakCount; ++i)
        {
            shortSum += peaks[static_cast<size_t>(i)].magnitude;
            longSum += LongSpectrumAt(peaks[static_cast<size_t>(i)].frequency);
        }
        // With a short sum of 0.2, a long sum of 0.3 or more empties the list. TrackPeaks is still
        // called with zero peaks, so the core gets its hop either way.
        if (longSum >= kReleaseRatio * shortSum)
            peakCount = 0;
    }
    return TrackPeaks(peaks.data(), peakCount, frame);
}
