/*
 * Turns audio into up to 128 sine partials and back into sound. Prepare sets the band centres and
 * both banks and clears the tracks, so it has to come first. Each Analyse call takes peaks from
 * the first bank, bounds their amplitudes with the second, and matches them to the tracks kept
 * from the call before. Resynthesize reads only the split area, not the tracks, so changes made to
 * that area in between are heard. It keeps its own phase and last amplitude per partial so that
 * blocks join smoothly.
 */
#include "engine/SplitAnalyser.h"

#include "core/CanvasColor.h"
#include "core/DspHelpers.h"
#include "core/OndrelFrame.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace
{
constexpr double kTwoPi = 6.283185307179586;

// Index 0 gives 42 Hz and 255 gives 16000 Hz, each step being about 2.4 % higher. Index 256, about
// 16377 Hz, is used only to give the last band a width.
double BandCentre(double i)
{
    return SplitAnalyser::kLowestHz * std::pow(double(SplitAnalyser::kHighestHz) / SplitAnalyser::kLowestHz, i / 255.0);
}

struct Peak
{
    float frequency;
    float amplitude;
};
} // namespace

SplitAnalyser::SplitAnalyser() : bank1(std::make_unique<ResonatorBank>()), bank2(std::make_unique<ResonatorBank>())
{
}

SplitAnalyser::~SplitAnalyser() = default;

void SplitAnalyser::Prepare(double r)
{
    sampleRate = r;
    for (int i = 0; i <= kBands; ++i)
        centres[i] = BandCentre(i);
    for (int i = 0; i < kBands; ++i)
    {
        // Narrower bands get larger divisors, within 10 to 1500. At 48 kHz the lowest band is
        // about 1 Hz wide and hits the limit of 1500, while the top one, about 377 Hz wide, gets
        // about 42. The second bank uses two thirds of that.
        const double d = std::clamp(r / (centres[i + 1] - centres[i]) / 3.0, 10.0, 1500.0);
        divisors1[i] = d;
        divisors2[i] = std::clamp(d / 1.5, 10.0, 1500.0);
    }
    for (int i = 0; i < kTracks; ++i)
    {
        tracks[i] = Track{};
        phases[i] = 0.0f;
        lastAmplitudes[i] = 0.0f;
    }
    bank1->SetDivisorTable(divisors1);
    bank1->Prepare(centres, kBands, 3, r);
    bank2->SetDivisorTable(divisors2);
    bank2->Prepare(centres, kBands, 3, r);
    analyses = resyntheses = 0;
}

int SplitAnalyser::MatchTrack(const Track* t, const bool* claimed, int count, float p)
{
    int best = -1;
    float bestDistance = 0.0f;
    for (int k = 0; k < count; ++k)
    {
        // The negated comparisons also reject NaN.
        if (claimed[k] || !(t[k].amplitude > 0.0f) || !(t[k].frequency > 0.0f))
            continue;
        const float f = t[k].frequency;
        const float distance = std::abs(p - f);
        // The two limits meet at 1000 Hz: below it the 20 Hz distance is the wider one, above it
        // the ratio. A track at 5000 Hz takes peaks up to just under 5100 Hz.
        if (!(std::max(p / f, f / p) < 1.02f || distance < 20.0f))
            continue;
        if (best < 0 || distance < bestDistance)
        {
            best = k;
            bestDistance = distance;
        }
    }
    return best;
}

void SplitAnalyser::Analyse(const float* samples, int count, const OndrelFrame* frame, SignalBlock::SplitArea& split)
{
    ++analyses;
    if (bank1->GetWindowLength() == 3 && bank2->GetWindowLength() == 3)
    {
        bank1->Run(samples, count);
        bank2->Run(samples, count);
    }

    std::complex<float> out[kBands];
    float m1[kBands], m2[kBands];
    bank1->Process(out, kBands, nullptr);
    for (int i = 0; i < kBands; ++i)
        m1[i] = std::abs(out[i]);
    bank2->Process(out, kBands, nullptr);
    for (int i = 0; i < kBands; ++i)
        m2[i] = std::abs(out[i]);

    // Each band yields at most one peak, so kBands entries are enough.
    Peak peaks[kBands];
    int peakCount = 0;
    const double span = double(highest) / lowest;
    for (int i = 1; i <= kBands - 2; ++i)
    {
        if (!IsLocalMaximum(m1, i))
            continue;
        const double a = m1[i - 1], b = m1[i], c = m1[i + 1];
        const double curve = a - 2.0 * b + c;
        // Fits a parabola through the three magnitudes to place the peak between bands. For 1, 3,
        // 2 the curve is -3, delta is 1/6 of a band upwards and the height y about 3.04.
        const double delta = curve != 0.0 ? 0.5 * (a - c) / curve : 0.0;
        const double x = i + delta;
        const double y = b - 0.25 * (a - c) * delta;
        Peak& peak = peaks[peakCount++];
        peak.frequency = static_cast<float>(lowest * std::pow(span, x / 255.0));
        // Keeps the amplitude between two thirds of the second bank's magnitude and all of it:
        // with m2 at 3, a y of 1 becomes 2 and a y of 5 becomes 3.
        peak.amplitude = std::max(std::min(static_cast<float>(y), m2[i]), m2[i] / 1.5f);
    }
    // Largest first, equal amplitudes in bin order (an insertion sort: no
    // temporary buffer, as std::stable_sort would take).
    for (int k = 1; k < peakCount; ++k)
    {
        const Peak moving = peaks[k];
        int at = k;
        while (at > 0 && peaks[at - 1].amplitude < moving.amplitude)
        {
            peaks[at] = peaks[at - 1];
            --at;
        }
        peaks[at] = moving;
    }

    bool claimed[kTracks] = {};
    Peak aside[kBands];
    int asideCount = 0;
    for (int k = 0; k < peakCount; ++k)
    {
        const Peak& peak = peaks[k];
        const int match = MatchTrack(tracks, claimed, kTracks, peak.frequency);
        if (match >= 0)
        {
            tracks[match] = Track{peak.frequency, peak.amplitude};
            claimed[match] = true;
        }
        else
            aside[asideCount++] = Peak{peak.frequency, 2.0f * peak.amplitude};
    }
    for (int k = 0; k < asideCount; ++k)
    {
        const float p = aside[k].frequency;
        int best = -1;
        float bestDistance = 0.0f;
        for (int t = 0; t < kTracks; ++t)
        {
            // Only tracks already silent before this block are free. A track that just lost its
            // peak still has its old amplitude here, so it cannot be reused until the next block.
            if (claimed[t] || tracks[t].amplitude != 0.0f)
                continue;
            const float distance = std::abs(tracks[t].frequency - p);
            if (best < 0 || distance < bestDistance)
            {
                best = t;
                bestDistance = distance;
            }
        }
        // With no free track the peak is dropped. The peaks come largest first, so the weakest are
        // lost.
        if (best < 0)
            continue;
        tracks[best] = Track{p, aside[k].amplitude};
        claimed[best] = true;
    }
    // Lost tracks keep their frequency, which lets Resynthesize fade them out at the same pitch.
    for (int t = 0; t < kTracks; ++t)
        if (!claimed[t])
            tracks[t].amplitude = 0.0f;

    const int voices = frame != nullptr ? frame->notes.LiveCount() : 0;
    for (int t = 0; t < kTracks; ++t)
    {
        float written = tracks[t].frequency;
        if (tracks[t].amplitude > 0.0f && voices > 0)
        {
            float bestDistance = 0.0f;
            bool found = false;
            for (int v = 0; v < voices; ++v)
            {
                const double fundamental = NoteToFrequency(frame->notes.voices[v].pitch.Newest());
                for (int h = 1; h <= 11; ++h)
                {
                    const float harmonic = static_cast<float>(h * fundamental);
                    const float distance = std::abs(harmonic - tracks[t].frequency);
                    if (distance <= 20.0f && (!found || distance < bestDistance))
                    {
                        written = harmonic;
                        bestDistance = distance;
                        found = true;
                    }
                }
            }
        }
        // Only the output is snapped; the track keeps its measured frequency for the next match.
        // With a voice at 110 Hz, a track at 335 Hz is written as 330.
        split.part[0][t] = written;
        split.part[2][t] = tracks[t].amplitude;
    }
}

void SplitAnalyser::Resynthesize(const SignalBlock::SplitArea& split, SignalBlock::MonoArea& mono)
{
    ++resyntheses;
    const int count = std::clamp(static_cast<int>(mono.count), 0, SignalBlock::kMaxFrames);
    if (count == 0)
        return;
    const double rate = split.sampleRate > 0.0 ? split.sampleRate : sampleRate;
    for (int i = 0; i < kTracks; ++i)
    {
        const double f = rate > 0.0 ? std::min(double(split.part[0][i]) / rate, 0.5) : 0.0;
        const double e = split.part[2][i];
        double c = lastAmplitudes[i];
        double phase = phases[i];
        if (c == 0.0 && e == 0.0)
        {
            // A silent partial still advances its phase, without the cost of the sample loop.
            phase += f * count;
            phases[i] = static_cast<float>(phase - std::floor(phase));
            continue;
        }
        // cos(2 pi phase) by a unit phasor turned by 2 pi f per sample.
        double re = std::cos(kTwoPi * phase), im = std::sin(kTwoPi * phase);
        const double turnRe = std::cos(kTwoPi * f), turnIm = std::sin(kTwoPi * f);
        // A glide by ratio cannot start from or reach zero, so fades in and out add a fixed step
        // instead.
        const bool linear = c < 1e-5 || e < 1e-5;
        const double step = (e - c) / count;
        const double factor = linear ? 1.0 : DecayInXSteps(e / c, count);
        for (int j = 0; j < count; ++j)
        {
            mono.samples[j] += static_cast<float>(re * c);
            const double nextRe = re * turnRe - im * turnIm;
            im = re * turnIm + im * turnRe;
            re = nextRe;
            if (linear)
                c += step;
            else
                c *= factor;
        }
        phase += f * count;
        phases[i] = static_cast<float>(phase - std::floor(phase));
        // Stores the amplitude actually reached, so the next block starts without a jump.
        lastAmplitudes[i] = static_cast<float>(c);
    }
}
