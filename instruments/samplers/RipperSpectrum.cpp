/*
 * Provides the spectral steps of the recorder: windowed magnitude spectra, peaks with fractional
 * bin positions, a mask that hides weak peaks beside strong ones, and the repair of misplaced
 * partials. The functions keep no state between calls; only BandAnalyzer owns a transform and its
 * work array, which Analyze overwrites, so one analyzer must not serve two threads at once.
 */
#include "instruments/samplers/RipperSpectrum.h"

#include "core/PocketFFT.h"

#include <algorithm>
#include <cmath>

namespace Ripper
{
struct BandAnalyzer::Plan
{
    Plan() : fft(kPoints), work(kPoints) {}
    pocketfft::detail::pocketfft_c<double> fft;
    std::vector<pocketfft::detail::cmplx<double>> work;
};

BandAnalyzer::BandAnalyzer(int n) : length(std::clamp(n, 1, kPoints)), plan(std::make_unique<Plan>())
{
}

BandAnalyzer::~BandAnalyzer() = default;

void BandAnalyzer::Analyze(const float* samples, float* spectrum)
{
    auto& work = plan->work;
    // The transform runs in place, so the last result must be cleared; the zeros past length also
    // give windows of different lengths the same bin spacing.
    for (auto& c : work)
        c = pocketfft::detail::cmplx<double>(0.0, 0.0);
    const float n = static_cast<float>(length);
    for (int i = 0; i < length; ++i)
    {
        const float w = 0.5f - 0.5f * std::cos(6.2831853f * static_cast<float>(i) / n);
        work[static_cast<size_t>(i)].r = static_cast<double>(samples[i] * w);
    }
    plan->fft.exec(work.data(), 1.0, true);
    // A sine of amplitude 1 on an exact bin, filling the window with whole periods, has magnitude
    // length / 4 under the Hann window and so reads 1.25.
    const double scale = 5.0 / static_cast<double>(length);
    for (int k = 0; k < kBins; ++k)
    {
        const auto& c = work[static_cast<size_t>(k)];
        spectrum[k] = static_cast<float>(std::sqrt(c.r * c.r + c.i * c.i) * scale);
    }
}

namespace
{
// Vertex offset of the parabola through (-1, a), (0, b), (1, c).
double VertexOffset(double a, double b, double c)
{
    const double d = a - 2.0 * b + c;
    // For 1, 3, 2 the curvature is -3 and the offset 1/6, towards the higher neighbour.
    return d == 0.0 ? 0.0 : 0.5 * (a - c) / d;
}
} // namespace

// Fits the parabola to logarithms and falls back to plain values where a neighbour is zero and its
// logarithm infinite. The amplitude is that of the centre bin, not of the vertex. Equal
// neighbouring bins give no peak.
void FindSpectrumPeaks(const float* s, float scale, std::vector<SpectrumPeak>& out)
{
    out.clear();
    for (int c = 3; c <= 4093; ++c)
    {
        const double a = s[c - 1], b = s[c], d = s[c + 1];
        double position;
        const double la = std::log(a), lb = std::log(b), ld = std::log(d);
        if (lb > la && lb > ld && std::isfinite(la) && std::isfinite(ld))
            position = c + VertexOffset(la, lb, ld);
        else if (b > a && b > d)
            position = c + VertexOffset(a, b, d);
        else
            continue;
        if (position >= 3.0 && position < 4094.0)
            out.push_back({static_cast<float>(position), s[c] * scale});
    }
}

// Each peak is widened to three bins, and skirts start two bins away, which leaves its own bin
// clear. With start 0.2 and decay 0.993, a lone peak of 1.0 at bin 100 leaves 0 there, 0.2 on the
// three bins either side and 0.1986 on the next.
void BuildPeakMask(const std::vector<SpectrumPeak>& peaks, float* mask, float* scratch, float start, float decay)
{
    std::fill(scratch, scratch + kMaskBins, 0.0f);
    for (const SpectrumPeak& p : peaks)
    {
        const int i = RoundHalfUp(p.position);
        if (i > 4095 || i < 0)
            continue;
        const float m = std::max(p.amplitude, scratch[i]);
        if (i > 0)
            scratch[i - 1] = m;
        scratch[i] = m;
        if (i < 4095)
            scratch[i + 1] = m;
    }
    for (int b = 0; b <= 4093; ++b)
    {
        if (!(scratch[b] > 0.0f))
            continue;
        float v = scratch[b] * start;
        for (int k = b + 2; k <= 4095 && v > mask[k]; ++k)
        {
            mask[k] = v;
            v *= decay;
            if (v < 0.0001f)
                break;
        }
    }
    for (int b = 4095; b >= 2; --b)
    {
        if (!(scratch[b] > 0.0f))
            continue;
        float v = scratch[b] * start;
        for (int k = b - 2; k >= 0 && v > mask[k]; --k)
        {
            mask[k] = v;
            v *= decay;
            if (v < 0.0001f)
                break;
        }
    }
}

// Moves a partial that is weaker than both neighbours to their midpoint: with 80 bins per
// harmonic, a weak one at 250 between 160 and 320 goes to 240. The first harmonic needs only a
// louder second one and takes half its position.
void RepairPartials(PartialTrack* tracks, const float* spectrum, float binsPerHarmonic)
{
    if (!(binsPerHarmonic > 0.0f))
        return;
    for (int i = 0; i < kPartials; ++i)
    {
        const float a = tracks[i].amplitude;
        if (a == 0.0f)
            continue;
        const double c = tracks[i].frequency / binsPerHarmonic;
        int lower = -1, upper = -1;
        double lowerDistance = 0.5, upperDistance = 0.5;
        for (int j = 0; j < kPartials; ++j)
        {
            if (j == i || tracks[j].amplitude == 0.0f)
                continue;
            const double h = tracks[j].frequency / binsPerHarmonic;
            const double dl = std::abs(h + 1.0 - c);
            const double du = std::abs(h - 1.0 - c);
            if (dl < lowerDistance)
            {
                lowerDistance = dl;
                lower = j;
            }
            if (du < upperDistance)
            {
                upperDistance = du;
                upper = j;
            }
        }
        float moved;
        if (RoundHalfUp(c) == 1 && upper >= 0 && tracks[upper].amplitude > a)
            moved = tracks[upper].frequency * 0.5f;
        else if (lower >= 0 && upper >= 0 && tracks[lower].amplitude > a && tracks[upper].amplitude > a)
            moved = (tracks[lower].frequency + tracks[upper].frequency) * 0.5f;
        else
            continue;
        // Written in place, so later partials of the same pass already see the new position and
        // level.
        tracks[i].frequency = moved;
        const int bin = std::clamp(RoundHalfUp(moved), 0, kPoints - 1);
        tracks[i].amplitude = spectrum[bin];
    }
}
} // namespace Ripper
