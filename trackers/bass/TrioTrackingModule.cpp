/*
 * Turns one hop of audio into the three spectra and peak lists the core tracks on, and answers the
 * core's queries about them. ProcessAudioFrame takes up a posted rate, then filters, transforms
 * and scales once per resolution, builds the lists and calls TrackHop. During that call the core
 * comes back through FindPeaks, MarkExplained, ExplainedShare and the SpectrumAt readers. The
 * readers and FindPeaks work on the spectra just stored, so all three must be complete before the
 * call.
 */
#include "trackers/bass/TrioTrackingModule.h"

#include "core/WindowTables.h"
#include "trackers/bass/BassPeakPicking.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int kTransformSize = 8192;

int RoundHalfUp(double x)
{
    return static_cast<int>(std::floor(x + 0.5));
}
} // namespace

TrioTrackingModule::TrioTrackingModule(ModuleAPI& moduleApi, int32_t lowest, float length)
    : Minimal2TrackingModule(moduleApi, kInstrumentBass, 6), lowestNote(lowest), windowLength(length)
{
    // The short window may reach the transform size, the others stop at 4096: a length of 1500
    // gives 1500, 3000 and 4096.
    const int full[3] = {RoundHalfUp(length), RoundHalfUp(2.0 * length), RoundHalfUp(4.0 * length)};
    lengths[kShort] = std::clamp(full[0], 1, kTransformSize);
    lengths[kMedium] = std::clamp(full[1], 1, 4096);
    lengths[kLong] = std::clamp(full[2], 1, 4096);
    for (int r = 0; r < 3; ++r)
        stft[r] = std::make_unique<STFT>(static_cast<uint32_t>(lengths[r]), kTransformSize, WindowKaiser, false);
}

TrioTrackingModule::~TrioTrackingModule() = default;

void TrioTrackingModule::Prepare(bool, int32_t rate, int32_t)
{
    // 0 in pendingRate means that nothing is waiting, so a rate of 0 or less is not posted.
    if (rate > 0)
        pendingRate.store(rate);
}

void TrioTrackingModule::InstallPendingRate()
{
    // Taking the rate and clearing it is one atomic step, so a rate posted right after it waits
    // for the next hop instead of being wiped.
    const int32_t rate = pendingRate.exchange(0);
    if (rate <= 0)
        return;
    sampleRate = static_cast<double>(rate);
    for (int r = 0; r < 3; ++r)
        filters[r].Design(NoteToFrequency(kCutoffNote[r]), sampleRate);
}

OndrelFrame* TrioTrackingModule::ProcessAudioFrame(SignalBlock& block, OndrelFrame* work)
{
    const float* input = nullptr;
    if (auto* mono = block.Mono())
        input = mono->samples;
    else if (auto* stereo = block.Stereo())
        input = stereo->left;
    if (input == nullptr)
        return nullptr;
    InstallPendingRate();

    const int n = std::clamp(static_cast<int>(block.frames), 0, static_cast<int>(SignalBlock::kMaxFrames));
    // The divisors of the scale: the window lengths, the short one up to the
    // transform size.
    const double divisors[3] = {static_cast<double>(std::min(lengths[kShort], kTransformSize)),
                                static_cast<double>(std::min(RoundHalfUp(2.0 * windowLength), kTransformSize)),
                                static_cast<double>(std::min(RoundHalfUp(4.0 * windowLength), kTransformSize))};
    for (int r = 0; r < 3; ++r)
    {
        // The three resolutions share the filtered buffer, so each must push its samples before
        // the next filter overwrites them.
        filters[r].Process(input, filtered, n);
        stft[r]->Push(filtered, static_cast<uint32_t>(n), 1.0f);
        stft[r]->Analyse(spectra[r], kBins);
        const double scale = 1.5 / divisors[r];
        for (float& bin : spectra[r])
            bin = static_cast<float>(bin * scale);
    }
    for (int r : {kMedium, kShort, kLong})
        basspeaks::BuildPeakList(spectra[r], sampleRate, kMaskingRatio[r], peaks[r]);

    static const OndrelFrame kNoPeriod{};
    return TrackHop(spectra[kShort], spectra[kMedium], spectra[kLong], peaks[kShort], peaks[kMedium], peaks[kLong],
                    work != nullptr ? *work : kNoPeriod);
}

void TrioTrackingModule::BuildPanel(const std::string&)
{
}

void TrioTrackingModule::PaintBody(const Sprite&, MouseState&, RenderLoop*)
{
}

void TrioTrackingModule::SetSpectrum(int resolution, const float* bins)
{
    std::copy(bins, bins + kBins, spectra[resolution]);
}

float TrioTrackingModule::SpectrumAt(float hz)
{
    return ReadTable(spectra[kShort], hz);
}

float TrioTrackingModule::SpectrumAt2(float hz)
{
    return ReadTable(spectra[kMedium], hz);
}

float TrioTrackingModule::SpectrumAt3(float hz)
{
    return ReadTable(spectra[kLong], hz);
}

int TrioTrackingModule::FindPeaks(int32_t labels[kBins])
{
    return basspeaks::LabelPeakRegions(spectra[kMedium], labels);
}

namespace
{
// The bin a voice's harmonic h falls into, or -1 outside bins 1..511.
int HarmonicBin(const FrameVoice& voice, int h, double rate)
{
    // The frequency is rounded to the nearest bin: at a rate of 44100, 110 Hz lies at 20.43 and
    // falls into bin 20.
    const double f = NoteToFrequency(voice.pitch.Newest());
    const double b = std::floor(static_cast<double>(static_cast<float>(h * f)) / rate * 8192.0 + 0.5);
    return (b >= 1.0 && b <= 511.0) ? static_cast<int>(b) : -1;
}
} // namespace

// When two harmonics share a region the larger amplitude counts, not the sum: 0.2 and 0.3 leave
// 0.3.
void TrioTrackingModule::RaiseRegions(const FrameVoice& voice, const int32_t labels[kBins], float table[kRegions]) const
{
    for (int h = 1; h <= kFramePartialCount; ++h)
    {
        const int b = HarmonicBin(voice, h, sampleRate);
        if (b < 0)
            continue;
        const int r = labels[b];
        if (r >= 0 && r < kRegions)
            table[r] = std::max(table[r], voice.partials[h - 1].amplitude);
    }
}

void TrioTrackingModule::MarkExplained(const FrameVoice& voice, const int32_t labels[kBins], float explained[kRegions])
{
    RaiseRegions(voice, labels, explained);
}

// Divides two sums of square roots over the regions. With 0.04 and 0.09 explained the total is
// 0.5; a voice with 0.01 in a single region has 0.1, so its share is 0.2. The voice's regions need
// not be explained ones, so the share can exceed 1.
float TrioTrackingModule::ExplainedShare(const OndrelFrame&, const int32_t labels[kBins],
                                         const float explained[kRegions], const FrameVoice& voice)
{
    double total = 0.0;
    for (int j = 0; j < kRegions; ++j)
        total += std::sqrt(std::max(explained[j], 0.0f));
    float own[kRegions] = {};
    RaiseRegions(voice, labels, own);
    double mine = 0.0;
    for (float a : own)
        mine += std::sqrt(std::max(a, 0.0f));
    // With nothing explained, the floor of 0.001 prevents a division by zero and makes the share
    // large: 0.1 becomes 100.
    return static_cast<float>(mine / std::max(total, 0.001));
}
