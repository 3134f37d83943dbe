/*
 * Turns a 512-bin magnitude spectrum into a list of refined peaks and, separately, into region
 * labels along frequency. BuildPeakList sorts by loudness before calling TrimPeakList, which
 * relies on that order. LabelPeakRegions reads only the raw spectrum, so its region numbers are
 * not positions in the peak list.
 */
#include "trackers/bass/BassPeakPicking.h"

#include <algorithm>
#include <cmath>

namespace basspeaks
{
namespace
{
// The sign test comes first because the logarithm has no finite value at zero or below.
bool AboveFloor(float magnitude)
{
    // Above the -90 dB floor of the normalised level.
    return magnitude > 0.0f && 20.0 * std::log10(static_cast<double>(magnitude)) > -90.0;
}

// At least 1 whichever way round the arguments come; a zero counts as infinitely far away.
float Ratio(float a, float b)
{
    const float hi = std::max(a, b), lo = std::min(a, b);
    return lo > 0.0f ? hi / lo : INFINITY;
}
} // namespace

void TrimPeakList(BassPeakList& list, float maskingRatio)
{
    for (;;)
    {
        if (list.count > kMaxListPeaks)
            list.count = kMaxListPeaks;
        if (list.count == 0)
            return;
        const SpectralPeak weakest = list[list.count - 1];
        bool dropped = false;
        for (int i = 0; i < list.count; ++i)
        {
            const SpectralPeak& e = list[i];
            if (e.frequency == weakest.frequency)
                break;
            // A peak of 1.0 at 100 Hz against 0.1 at 200 Hz gives 10 / 2 = 5: dropped at a ratio
            // of 4, kept at 6.
            if (Ratio(e.magnitude, weakest.magnitude) / Ratio(e.frequency, weakest.frequency) > maskingRatio)
            {
                --list.count;
                dropped = true;
                break;
            }
        }
        // Once the last peak survives, the ones before it are not tested.
        if (!dropped)
            return;
    }
}

void BuildPeakList(const float* s, double sampleRate, float maskingRatio, BassPeakList& out)
{
    out.Clear();
    for (int i = 1; i <= 510; ++i)
    {
        if (!(s[i] > s[i - 1] && s[i] > s[i + 1]))
            continue;
        const double a = 100.0 * s[i - 1], b = 100.0 * s[i], c = 100.0 * s[i + 1];
        const double denominator = a - 2.0 * b + c;
        // For 0.2, 1.0, 0.6 the offset is 0.5 x -40 / -120 = 0.17 bins towards the louder
        // neighbour.
        const double offset = denominator != 0.0 ? 0.5 * (a - c) / denominator : 0.0;
        const double height = b - 0.25 * (a - c) * offset;
        const auto m = static_cast<float>(height / 100.0);
        if (AboveFloor(m))
            out.Add({static_cast<float>((i + offset) * sampleRate / 8192.0), m});
    }
    std::sort(out.begin(), out.end(),
              [](const SpectralPeak& x, const SpectralPeak& y) { return x.magnitude > y.magnitude; });
    TrimPeakList(out, maskingRatio);
}

int LabelPeakRegions(const float* s, int32_t labels[kBins])
{
    int starts[kBins];
    int regions = 0;
    int start = 0;
    for (int i = 1; i <= 509; ++i)
    {
        // The valley bin stays with the lower region: in 1 3 1 2 0 the second region starts at bin
        // 3.
        if (s[i - 1] >= s[i] && s[i] < s[i + 1])
            start = i + 1;
        // Unlike in BuildPeakList, a flat top two bins wide also counts.
        if (s[i - 1] < s[i] && (s[i] > s[i + 1] || (s[i] == s[i + 1] && s[i] > s[i + 2])))
            starts[regions++] = start;
    }
    std::fill(labels, labels + kBins, 0);
    for (int r = 0; r < regions; ++r)
    {
        const int end = r + 1 < regions ? starts[r + 1] : kBins;
        for (int b = starts[r]; b < end; ++b)
            labels[b] = r;
    }
    return regions;
}
} // namespace basspeaks
