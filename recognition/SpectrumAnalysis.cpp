/*
 * Turns one hop's spectrum into the per-note evidence the recogniser works from. The order of
 * steps matters: regions come from the magnitudes, masking and sharpening need the regions,
 * salience needs the sharpened spectrum, and the peak total needs both the mask and the sharpened
 * values. All results live in the caller's frame, which is reset at the start. The returned
 * pointer refers to an array inside that frame, so its contents last only until the next reset.
 */
#include "recognition/SpectrumAnalysis.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/DspHelpers.h"
#include "recognition/NoteCandidates.h"
#include "recognition/Salience.h"
#include "recognition/SpectrumFrame.h"

namespace
{
constexpr int kBins = SpectrumFrame::kBins;
}

void ComputeEnvelope(SpectrumFrame& frame)
{
    float a19[kBins], a70[kBins], a150[kBins];
    MovingAverage(frame.magnitude, kBins, 19, a19);
    MovingAverage(frame.magnitude, kBins, 70, a70);
    MovingAverage(frame.magnitude, kBins, 150, a150);
    // The weights add up to 1, so the blend keeps the level of the three averages, with half of it
    // coming from the narrowest.
    for (int i = 0; i < kBins; ++i)
        frame.envelope[i] = 0.5f * a19[i] + 0.25f * a70[i] + 0.25f * a150[i];
}

void FindRegions(SpectrumFrame& frame)
{
    FindPeakRegions(frame.magnitude, kBins, frame.regionStart, frame.peakBins);
    RegionEndsFromStarts(frame.regionStart, kBins, frame.regionEnd);
    // The three lists must be cut together, since one index addresses all of them. The
    // highest-frequency regions are dropped, and the largest index left, 198, fits the table of
    // ComputePeakTotal.
    if (static_cast<int>(frame.peakBins.size()) > SpectrumFrame::kMaxRegions)
    {
        frame.peakBins.resize(SpectrumFrame::kMaxRegions);
        frame.regionStart.resize(SpectrumFrame::kMaxRegions);
        frame.regionEnd.resize(SpectrumFrame::kMaxRegions);
    }

    // Bins outside the kept regions stay at 0, the same value as members of region 0, so code that
    // groups bins by this table counts them there.
    std::fill(frame.regionOfBin, frame.regionOfBin + kBins, 0);
    const int regions = frame.NumRegions();
    for (int r = 0; r < regions; ++r)
        for (int i = frame.regionStart[r]; i < frame.regionEnd[r]; ++i)
            frame.regionOfBin[i] = r;
}

void MaskNeighbourRegions(SpectrumFrame& frame)
{
    std::fill(frame.masked, frame.masked + kBins, 0.0f);
    const int regions = frame.NumRegions();
    for (int p = 0; p < regions; ++p)
    {
        const float a = frame.magnitude[frame.peakBins[p]];
        for (int q : {p + 1, p - 1, p + 2, p - 2})
        {
            // The first region is never masked by a higher one.
            if (q < 1 || q >= regions)
                continue;
            const int distance = std::abs(frame.peakBins[p] - frame.peakBins[q]);
            // The masking limit falls with distance: a peak of 10 masks a neighbour 8 bins away if
            // that is below 4 x 10 / 8 = 5. Closer than 4 bins the limit exceeds the peak itself,
            // so two similar peaks can mask each other.
            if (4.0f * a / static_cast<float>(distance) > frame.magnitude[frame.peakBins[q]])
                std::fill(frame.masked + frame.regionStart[q], frame.masked + frame.regionEnd[q], 1.0f);
        }
    }
}

void SharpenPeaks(SpectrumFrame& frame, float exponent)
{
    // Seeds the bins outside every region, which the loop below does not divide by a peak; their
    // own magnitude then serves as the base of the power.
    std::copy(frame.magnitude, frame.magnitude + kBins, frame.sharpened);
    const int regions = frame.NumRegions();
    for (int r = 0; r < regions; ++r)
    {
        const int start = frame.regionStart[r];
        const int end = frame.regionEnd[r];
        float top = frame.magnitude[start];
        for (int i = start + 1; i < end; ++i)
            top = std::max(top, frame.magnitude[i]);
        for (int i = start; i < end; ++i)
            frame.sharpened[i] = frame.magnitude[i] / top;
    }
    // A region's peak has ratio 1 and keeps its height, while its flanks shrink. With exponent 2
    // and a peak of 8, a bin of 4 becomes 4 x 0.5 x 0.5 = 1.
    for (int i = 0; i < kBins; ++i)
        frame.sharpened[i] =
            static_cast<float>(static_cast<double>(frame.magnitude[i]) *
                               std::pow(static_cast<double>(frame.sharpened[i]), static_cast<double>(exponent)));
}

void ComputePeakTotal(SpectrumFrame& frame)
{
    float top[SpectrumFrame::kRegionTable] = {};
    for (int i = 0; i < kBins; ++i)
    {
        if (frame.masked[i] > 0.0f)
            continue;
        // Keeps only the largest unmasked value per region; a region masked throughout adds 0 to
        // the total.
        float& t = top[frame.regionOfBin[i]];
        if (frame.sharpened[i] > t)
            t = frame.sharpened[i];
    }
    float total = 0.0f;
    for (float t : top)
        total += t;
    frame.peakTotal = total;
}

float* AnalyseSpectrum(SpectrumFrame& frame, const float* hopMagnitudes, int baseRate, float exponent, float threshold)
{
    frame.Reset();

    for (int i = 0; i < kBins; ++i)
        frame.magnitude[i] = std::sqrt(hopMagnitudes[i]);

    ComputeEnvelope(frame);
    FindRegions(frame);
    MaskNeighbourRegions(frame);
    SharpenPeaks(frame, exponent);

    // Rates from 47801 to 48199 use the 48000 grid and all others the 44100 one. The bin width
    // must match the grid chosen, being that rate divided by 8192.
    if (std::abs(baseRate - 48000) <= 199)
    {
        frame.binHz = 5.859375f;
        ComputeSalience48000(frame, frame.sharpened);
    }
    else
    {
        frame.binHz = 5.38330078125f;
        ComputeSalience44100(frame, frame.sharpened);
    }

    BuildHarmonicTables(frame);
    ChooseCandidates(frame, threshold);
    ComputeHarmonicSums(frame);
    ComputePeakTotal(frame);
    return frame.sharpened;
}
