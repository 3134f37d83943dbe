/*
 * Prepares the peak material for the one-note stage: candidate lists for chain fitting and the
 * energy total that a note's share is measured against. Picking applies no threshold, so the floor
 * test, the comparison between windows and the size limit all happen in TakePeaks. The region
 * functions need a map built from the same spectrum they are given.
 */
#include "trackers/final/FinalTrackerPeaks.h"

#include "trackers/base/DFTModule.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr float kAnchorHeight = 100.0f;

bool ByFrequency(const SpectralPeak& a, const SpectralPeak& b)
{
    return a.frequency < b.frequency;
}

// Peaks above the floor, highest first, up to keep; with a cross-check
// spectrum only those whose reading there lies strictly between half and
// twice their height. Then the anchor, and frequency order.
void TakePeaks(const PickedPeaks& picked, int keep, const float* crossCheck, double sampleRate,
               const DFTModule& frontEnd, CandidatePeakList& out)
{
    out.clear();
    for (const SpectralPeak& p : picked)
    {
        // The picked peaks come highest first, so stopping here drops the lowest ones. Rejected
        // peaks do not use up a place.
        if (out.size() >= keep)
            break;
        if (!(frontEnd.LevelAboveFloor(p.magnitude) > 0.0))
            continue;
        if (crossCheck != nullptr)
        {
            // A peak of height 10 stays only if the other window reads more than 5 and less than
            // 20 at the same frequency, which removes peaks that show in one window only.
            const float other = InterpolateBins(crossCheck, BinOfFrequency(p.frequency, sampleRate));
            if (!(other > 0.5f * p.magnitude && other < 2.0f * p.magnitude))
                continue;
        }
        out.push_back(p);
    }
    // Added after the limit, so a list can hold keep + 1 entries. At 0 Hz the anchor sorts to the
    // front, where FitHarmonicChain expects it, and it is there even when no peak passed.
    out.push_back(SpectralPeak{0.0f, kAnchorHeight});
    std::sort(out.begin(), out.end(), ByFrequency);
}
} // namespace

float InterpolateBins(const float* spectrum, double x)
{
    // Written with negations so that NaN gives 0 as well. The upper limit keeps bin i + 1 inside
    // the range.
    if (!(x >= 0.0) || !(x < kOneNoteBins - 1))
        return 0.0f;
    const int i = static_cast<int>(x);
    // At x = 10.25 the result is 0.75 of bin 10 plus 0.25 of bin 11.
    return static_cast<float>(spectrum[i] * (i + 1 - x) + spectrum[i + 1] * (x - i));
}

double RegionPeakEnergy(const float* spectrum, const PeakRegionMap& regions)
{
    float energy[kOneNoteRegions] = {};
    for (int b = 0; b < kEnergyBins; ++b)
    {
        const int r = regions[static_cast<size_t>(b)];
        if (r >= 0 && r < kOneNoteRegions)
            energy[r] = std::max(energy[r], spectrum[b]);
    }
    // Narrow regions low in the spectrum are side lobes, not notes. The run
    // that reaches the last bin looked at is never judged.
    int runStart = 0;
    // Each change of region number closes a run, and a run shorter than kNarrowRegionBins loses
    // the energy gathered above.
    for (int b = 1; b < kEnergyBins; ++b)
    {
        const int r = regions[static_cast<size_t>(runStart)];
        if (regions[static_cast<size_t>(b)] == r)
            continue;
        if (r >= 0 && r < kOneNoteRegions && b - runStart < kNarrowRegionBins)
            energy[r] = 0.0f;
        runStart = b;
    }
    double total = 0.0;
    for (float e : energy)
        total += std::sqrt(static_cast<double>(e));
    return total;
}

double RegionEnergyTotal(const float* spectrum, const PeakRegionMap& regions)
{
    // The small minimum keeps the total usable as a divisor: a silent spectrum gives a share of 0
    // instead of 0 / 0.
    return std::max(RegionPeakEnergy(spectrum, regions), 0.00001);
}

void PickParabolicPeaks(const float* spectrum, double hzPerBin, PickedPeaks& out)
{
    PickSpectralPeaks(spectrum, hzPerBin, -std::numeric_limits<double>::infinity(), out);
}

void BuildCandidateLists(const CandidateSources& in, bool withLong, const DFTModule& frontEnd, CandidatePeakLists& out)
{
    // The medium window is checked against the short one and the long against the medium; the
    // short window has no check. The long list is cleared when unused so that it holds nothing
    // from before.
    TakePeaks(*in.mediumPeaks, kOneNoteMediumPeaks, in.shortSpectrum, in.sampleRate, frontEnd, out.medium);
    if (withLong)
        TakePeaks(*in.longPeaks, kOneNoteLongPeaks, in.mediumSpectrum, in.sampleRate, frontEnd, out.longWindow);
    else
        out.longWindow.clear();
    TakePeaks(*in.shortPeaks, kOneNoteShortPeaks, nullptr, in.sampleRate, frontEnd, out.shortWindow);
}
