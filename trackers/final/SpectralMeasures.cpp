/*
 * Turns magnitude spectra into peak lists and into measures of how well given pitches fit them.
 * Peaks are picked by height first, and the list builder relies on that order when it cuts to the
 * strongest and re-sorts by frequency. The three harmonic measures share one sampler that reads
 * interpolated amplitudes at multiples of a fundamental, and they add square roots so that one
 * loud harmonic cannot dominate the sum.
 */
#include "trackers/final/SpectralMeasures.h"

#include "core/DspHelpers.h"
#include "core/OndrelFrame.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kTopHz = 10000.0;
constexpr int kMaxHarmonic = 11;
constexpr int kSpectrumSize = 4096;

// Harmonics 1..H of f (H = min(trunc(10000 / f), 11)) into a[1..H], and a[H + 1]
// when it still lies below 10 kHz, for the neighbour medians of harmonic H.
int SampleHarmonics(double f, const SpectrumView& spectrum, float (&a)[kMaxHarmonic + 2])
{
    std::fill(std::begin(a), std::end(a), 0.0f);
    if (!(f > 0.0))
        return 0;
    // The cap is applied before the cast, so a tiny f cannot overflow the int. For f = 1200 Hz,
    // trunc(8.33) gives 8 harmonics.
    const int h = static_cast<int>(std::min(std::trunc(kTopHz / f), double(kMaxHarmonic)));
    for (int j = 1; j <= h; ++j)
        a[j] = SpectrumAt(spectrum, j * f);
    // Only h = 11 can pass: a smaller h means the next multiple is already beyond the limit. At
    // 440 Hz, 12 x 440 = 5280 Hz goes into a[12], the last slot.
    if (h >= 1 && (h + 1) * f < kTopHz)
        a[h + 1] = SpectrumAt(spectrum, (h + 1) * f);
    return h;
}
} // namespace

float SpectrumAt(const SpectrumView& spectrum, double hz)
{
    const double x = hz * kSpectrumSize / spectrum.sampleRate;
    // The negated test also rejects NaN, and the upper bound keeps bins[i + 1] within the 4096
    // values.
    if (!(x >= 0.0) || x >= kSpectrumSize - 1)
        return 0.0f;
    const int i = static_cast<int>(x);
    return static_cast<float>(spectrum.bins[i] * (i + 1 - x) + spectrum.bins[i + 1] * (x - i));
}

void PickSpectralPeaks(const float* s, double hzPerBin, double threshold, PickedPeaks& out)
{
    out.clear();
    for (int m = 3; m <= kFinalBins - 2; ++m)
    {
        // Both comparisons are strict, so a flat top yields no peak, and the parabola's
        // denominator below is always negative, never zero.
        if (!(double(s[m]) >= threshold && s[m] > s[m - 1] && s[m] > s[m + 1]))
            continue;
        const double a = s[m - 1], b = s[m], c = s[m + 1];
        // With a = 2, b = 4, c = 3 the offset is 0.5 x -1 / -3 = 0.167 bins towards the larger
        // neighbour, and the height becomes 4.04.
        const double offset = 0.5 * (a - c) / (a - 2.0 * b + c);
        const double x = m + offset;
        const double y = b - 0.25 * (a - c) * offset;
        out.push_back(SpectralPeak{static_cast<float>(x * hzPerBin), static_cast<float>(y)});
    }
    std::sort(out.begin(), out.end(),
              [](const SpectralPeak& p, const SpectralPeak& q) { return p.magnitude > q.magnitude; });
}

void BuildPeakList(const PickedPeaks& picked, int keep, PeakList& out)
{
    out.clear();
    // One slot stays free for the anchor, which the final sort moves to the front because it sits
    // at 0 Hz.
    const int n = std::min({keep, picked.size(), PeakList::kCapacity - 1});
    for (int i = 0; i < n; ++i)
        out.push_back(picked[i]);
    out.push_back(SpectralPeak{0.0f, kAnchorMagnitude});
    std::sort(out.begin(), out.end(),
              [](const SpectralPeak& p, const SpectralPeak& q) { return p.frequency < q.frequency; });
}

double ExplainedEnergy(const float* notes, int count, const SpectrumView& spectrum)
{
    if (count > 6 || count <= 0)
        return 0.0;
    float energy[kFinalRegions] = {};
    int lastRegion = -1;
    for (int n = 0; n < count; ++n)
    {
        const double f = NoteToFrequency(notes[n]);
        float a[kMaxHarmonic + 2];
        const int h = SampleHarmonics(f, spectrum, a);
        for (int j = 1; j <= h; ++j)
        {
            const long bin = static_cast<long>(std::floor(j * f * kSpectrumSize / spectrum.sampleRate + 0.5));
            // Bins rise with j, so the note's remaining harmonics would fall outside as well.
            if (bin < 0 || bin >= kFinalBins)
                break;
            const int r = spectrum.regions[bin];
            if (r > kFinalRegions - 1 || r < 0)
                break;
            float value = a[j];
            // The condition guarantees that a[j + 1] was sampled; the topmost harmonic may
            // otherwise keep its raw value.
            if (j >= 2 && (j + 1) * f < kTopHz)
            {
                // An isolated spike is cut down: 10 between neighbours 2 and 3 has median 3 and
                // counts as 6.
                value = std::min(value, 2.0f * Median3(a[j], a[j - 1], a[j + 1]));
                // From j = 4 on, the lowest index read is a[1], so the unused a[0] never enters
                // the median.
                if (j >= 4)
                    value = std::min(value, 2.0f * Median5(a[j], a[j - 1], a[j + 1], a[j - 2], a[j - 3]));
            }
            // Taking the maximum lets notes that share a region count it once, so doubling a note
            // gains nothing.
            energy[r] = std::max(energy[r], value);
            lastRegion = std::max(lastRegion, r);
        }
    }
    // Regions no harmonic reached add nothing.
    double sum = 0.0;
    for (int r = 0; r <= lastRegion; ++r)
        if (energy[r] > 0.0f)
            sum += std::sqrt(static_cast<double>(energy[r]));
    return sum;
}

double UnsharedHarmonicWeight(double own, double other, const SpectrumView& spectrum)
{
    float a[kMaxHarmonic + 2];
    const int h = SampleHarmonics(own, spectrum, a);
    if (h < 1)
        return 0.0;
    float limited[kMaxHarmonic + 2] = {};
    limited[1] = a[1];
    for (int i = 2; i <= h; ++i)
    {
        if (!((i + 1) * own < kTopHz))
        {
            limited[i] = a[i];
            continue;
        }
        // The limit here is the median itself, not twice it as in ExplainedEnergy.
        limited[i] = std::min(a[i], Median3(a[i], a[i - 1], a[i + 1]));
        if (i >= 4)
            limited[i] = std::min(limited[i], Median5(a[i], a[i - 1], a[i + 1], a[i - 2], a[i - 3]));
    }
    double sum = 0.0;
    for (int i = 1; i <= std::min(h, 7); ++i)
    {
        const double hz = i * own;
        if (hz > kTopHz)
            continue;
        bool shared = false;
        for (int k = 1; k <= kMaxHarmonic && !shared && other > 0.0; ++k)
        {
            const double g = k * other;
            // Distance is judged as a ratio, so the tolerance widens with frequency. For own = 440
            // and other = 660, harmonics 3 and 6 meet 1320 and 2640 Hz and drop out.
            shared = std::max(hz, g) / std::min(hz, g) < 1.03;
        }
        if (!shared)
            sum += std::sqrt(static_cast<double>(std::max(limited[i], 0.0f)));
    }
    return sum;
}

double OddHarmonicRatio(float note, const SpectrumView& spectrum)
{
    return OddHarmonicRatioAt(NoteToFrequency(note), spectrum);
}

double OddHarmonicRatioAt(double fundamental, const SpectrumView& spectrum)
{
    float a[kMaxHarmonic + 2];
    const int h = SampleHarmonics(fundamental, spectrum, a);
    double total = 0.0, odd = 0.0;
    for (int j = 1; j <= h; ++j)
    {
        const double root = std::sqrt(static_cast<double>(std::max(a[j], 0.0f)));
        total += root;
        // Harmonics 3, 9 and 11 count only in the total, so eleven equal harmonics give 3 / 11 =
        // 0.27.
        if (j == 1 || j == 5 || j == 7)
            odd += root;
    }
    return total < 0.001 ? 0.0 : odd / total;
}
