/*
 * Turns audio blocks into 128 harmonic tracks, a measured fundamental and recorded takes. Process
 * drives a fixed order: a reset empties the state, an onset fits four windows to the note's pitch,
 * Analyse refreshes the spectra, BuildPeakList draws candidate peaks from them and TrackPartials
 * assigns those to harmonics. Frequencies are counted in bins of a kPoints transform until Process
 * converts them for the voices.
 */
#include "instruments/samplers/RipperAnalysis.h"

#include "core/CanvasColor.h"

#include <algorithm>
#include <cmath>

namespace Ripper
{
namespace
{
// Window length in periods for each spectrum index. Peaks come from the first three; the
// eight-period spectrum feeds only a display curve.
constexpr int kPeriods[4] = {4, 2, 3, 8};
constexpr double kRecordedMs = 3000.0;
} // namespace

RipperAnalysis::RipperAnalysis(double rate, Saver save)
    : sampleRate(rate), saver(std::move(save)), history(kPoints, 0.0f), analysis(kPoints, 0.0f), mask(kMaskBins, 0.0f),
      maskScratch(kMaskBins, 0.0f), takes(std::make_unique<TakeList>())
{
    for (auto& s : spectra)
        s.assign(kPoints, 0.0f);
    peaks.reserve(1024);
    found.reserve(2048);
}

RipperAnalysis::~RipperAnalysis() = default;

// Lengths too long for the transform are halved: at 44100 Hz a 27.5 Hz note needs 12829 samples
// for eight periods and gets 6414, about four periods. The fundamental must be above zero.
std::array<int, 4> RipperAnalysis::WindowLengths(double fundamental, double rate)
{
    std::array<int, 4> lengths{};
    for (int j = 0; j < 4; ++j)
    {
        int n = RoundHalfUp(kPeriods[j] * rate / fundamental);
        while (n > kPoints)
            n /= 2;
        lengths[static_cast<size_t>(j)] = n;
    }
    return lengths;
}

int RipperAnalysis::VelocityLayer(int v)
{
    return v < 64 ? 0 : (v <= 110 ? 1 : 2);
}

std::unique_ptr<TakeList> RipperAnalysis::ReleaseTakes()
{
    auto old = std::move(takes);
    takes = std::make_unique<TakeList>();
    return old;
}

void RipperAnalysis::StartNote(int noteNumber, float velocityValue)
{
    note = noteNumber;
    velocity = static_cast<int>(velocityValue);
    // Equal temperament with note 69 at 440 Hz: (69 + 3) / 12 is 6, and 6.875 * 64 is 440.
    nominal = static_cast<float>(6.875 * std::pow(2.0, (noteNumber + 3) / 12.0));
    tracks.fill(PartialTrack{});
    const auto lengths = WindowLengths(nominal, sampleRate);
    for (int j = 0; j < 4; ++j)
        analyzers[static_cast<size_t>(j)] = std::make_unique<BandAnalyzer>(lengths[static_cast<size_t>(j)]);
    std::fill(history.begin(), history.end(), 0.0f);
    ++serial;
}

void RipperAnalysis::Process(const BlockMessage& block, VoiceSnapshot& voices)
{
    if (block.sampleRate > 0.0)
        sampleRate = block.sampleRate;
    // The reset precedes the onset, so a block carrying both saves the old list and records its
    // note into the new one.
    if (block.reset)
    {
        note = velocity = 0;
        nominal = 0.0f;
        measured = 0.0;
        frameCounts.fill(0);
        auto old = ReleaseTakes();
        if (saver)
            saver(*old);
    }
    if (block.onset)
        StartNote(block.note, block.velocity);
    const int age = block.age;
    // StartNote sets nominal and creates the analyzers together, so a positive nominal also means
    // that they exist.
    if (!block.hold && nominal > 0.0f)
        Analyse(block);

    BuildPeakList(age, block.blockMs);
    TrackPartials();

    // Keeps the last age below the limit: with blocks of 5.8 ms the count stops at 517. Note 60 at
    // velocity 100 uses slot 181.
    if (age > 0 && age * block.blockMs < kRecordedMs && note >= 0 && note < 128)
        frameCounts[static_cast<size_t>(note * 3 + VelocityLayer(velocity))] = age;

    displayPartials = tracks;
    // Curves 0, 1 and 2 show the four-, three- and eight-period spectra. The scale puts -100 dB at
    // 0 and 0 dB at 1.
    const float* sources[3] = {spectra[0].data(), spectra[2].data(), spectra[3].data()};
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 256; ++k)
            curves[static_cast<size_t>(c)][static_cast<size_t>(k)] = GainToDB(sources[c][k], -100.0f) / 100.0f + 1.0f;

    for (int k = 0; k < kPartials; ++k)
    {
        voices.frequency[k] = tracks[static_cast<size_t>(k)].frequency / static_cast<float>(kPoints);
        voices.amplitude[k] = tracks[static_cast<size_t>(k)].amplitude;
    }
    voices.serial = serial;
}

void RipperAnalysis::Analyse(const BlockMessage& block)
{
    const int n = std::clamp(block.frames, 0, SignalBlock::kMaxFrames);
    // Slides the history left so that the new block ends it; the four windows are then cut to
    // finish on the newest sample.
    std::copy(history.begin() + n, history.end(), history.begin());
    std::copy(block.left, block.left + n, history.end() - n);
    for (int j = 0; j < 4; ++j)
    {
        const int length = analyzers[static_cast<size_t>(j)]->GetLength();
        std::copy(history.end() - length, history.end(), analysis.begin());
        auto& s = spectra[static_cast<size_t>(j)];
        std::fill(s.begin(), s.end(), 0.0f);
        analyzers[static_cast<size_t>(j)]->Analyze(analysis.data(), s.data());
    }
    takes->AppendBlock(note, velocity, block.left, block.right, n);
}

void RipperAnalysis::BuildPeakList(int age, float blockMs)
{
    peaks.clear();
    flags.fill(false);
    const double f = nominal / sampleRate * kPoints;
    if (!(f > 1.0))
        return;
    const float* s0 = spectra[0].data();
    const float* s1 = spectra[1].data();
    const float* s2 = spectra[2].data();
    peaks.push_back({1.0f, s1[0]});
    const double fourPeriodsMs = 4.0 * 1000.0 / nominal;
    // A young note has not yet filled the four-period window, so harmonics go to exact multiples
    // with levels from the two-period spectrum. At 440 Hz this lasts 9.1 ms.
    if (fourPeriodsMs > age * blockMs)
        for (int h = 1; h <= 127 && h * f < 4095.0; ++h)
        {
            peaks.push_back({static_cast<float>(h * f), s1[RoundHalfUp(h * f)]});
            flags[static_cast<size_t>(h)] = true;
        }

    FindSpectrumPeaks(s2, 1.0f, found);
    // BuildPeakMask only raises values, so the mask must start from zero.
    std::fill(mask.begin(), mask.end(), 0.0f);
    BuildPeakMask(found, mask.data(), maskScratch.data(), 0.2f, 0.993f);
    for (const SpectrumPeak& q : found)
    {
        const int h = RoundHalfUp(q.position / f);
        const int i = RoundHalfUp(q.position);
        if (i <= 4095 && h <= 127 && q.amplitude > mask[static_cast<size_t>(i)])
        {
            flags[static_cast<size_t>(h)] = true;
            peaks.push_back(q);
        }
    }
    // The four-period spectrum fills harmonics still unflagged, at their nominal place. Their
    // flags stay clear, so the refinement below skips these entries.
    FindSpectrumPeaks(s0, 1.0f, found);
    for (const SpectrumPeak& q : found)
    {
        const int h = RoundHalfUp(q.position / f);
        const int i = RoundHalfUp(q.position);
        if (i <= 4095 && h <= 127 && !flags[static_cast<size_t>(h)])
            peaks.push_back({static_cast<float>(h * f), q.amplitude});
    }
    // TrackPartials gives a harmonic to the first entry that reaches it, so the loudest has to
    // come first.
    std::stable_sort(peaks.begin(), peaks.end(),
                     [](const SpectrumPeak& a, const SpectrumPeak& b) { return a.amplitude > b.amplitude; });

    // From 30 ms after four periods, an entry moves to the nearest four-period peak less than a
    // third of a harmonic away, or stays unchanged if there is none.
    const bool late = age * blockMs > fourPeriodsMs + 30.0;
    if (late)
        FindSpectrumPeaks(s0, 1.0f, found);
    for (SpectrumPeak& p : peaks)
    {
        const int h = RoundHalfUp(p.position / f);
        if (h < 0 || h > 127 || !flags[static_cast<size_t>(h)])
            continue;
        if (late)
        {
            const SpectrumPeak* nearest = nullptr;
            float distance = 0.0f;
            for (const SpectrumPeak& q : found)
                if (nearest == nullptr || std::abs(q.position - p.position) < distance)
                {
                    nearest = &q;
                    distance = std::abs(q.position - p.position);
                }
            if (nearest == nullptr || !(distance < f / 3.0))
                continue;
            p.position = nearest->position;
        }
        else
            p.position = static_cast<float>(h * f);
        if (h >= 2)
            p.amplitude = std::min(s1[std::clamp(RoundHalfUp(p.position), 0, kPoints - 1)], p.amplitude);
    }
}

void RipperAnalysis::TrackPartials()
{
    for (PartialTrack& t : tracks)
    {
        t.frequency = 0.0f;
        t.amplitude = 0.0f;
        ++t.blockCounter;
    }
    const float f = static_cast<float>(nominal / sampleRate * kPoints);
    if (f > 1.0f)
    {
        std::array<bool, kPartials> taken{};
        for (const SpectrumPeak& p : peaks)
        {
            if (p.position + 1.0f >= 4096.0f)
                continue;
            const int h = static_cast<int>(std::floor(p.position / f + 0.5f));
            if (h < 0 || h > 127 || taken[static_cast<size_t>(h)])
                continue;
            tracks[static_cast<size_t>(h)].frequency = p.position;
            tracks[static_cast<size_t>(h)].amplitude = p.amplitude;
            taken[static_cast<size_t>(h)] = true;
        }
        // Each pass works on the positions and levels the previous one left, so a repair can
        // spread to neighbouring harmonics.
        for (int pass = 0; pass < 3; ++pass)
            RepairPartials(tracks.data(), spectra[0].data(), f);
    }

    // Each partial votes for the fundamental with its frequency divided by its harmonic number,
    // weighted by level: bins 82 at level 1 and 166 at 0.5 give 82.33. Skipping ratios below 0.8
    // also keeps h from being zero.
    double weighted = 0.0, total = 0.0;
    for (const PartialTrack& t : tracks)
    {
        if (!(f > 0.0f) || t.frequency / f < 0.8f)
            continue;
        const int h = static_cast<int>(std::floor(t.frequency / f + 0.5f));
        weighted += (t.frequency / h) * t.amplitude;
        total += t.amplitude;
    }
    measured = total > 0.0 ? static_cast<float>(weighted / total / kPoints * sampleRate) : 0.0;

    // The measured positions served only to find the fundamental; the tracks now get exact
    // multiples of it and keep their levels.
    const float j = static_cast<float>(measured / sampleRate * kPoints);
    for (int k = 1; k < kPartials; ++k)
        tracks[static_cast<size_t>(k)].frequency = k * j;
    tracks[0].frequency = static_cast<float>(20.0 / sampleRate * kPoints);
    tracks[0].amplitude = 0.0f;
}
} // namespace Ripper
