/*
 * Weighs a note's harmonics against the places where a rival note a semitone, fifth, octave or
 * twelfth away would put its own partials. The median measures derive one fundamental position
 * from the harmonic table and multiply it up, so a few stray bins hardly move the result. The
 * odd-harmonic gate and the octave-above ratio read the stored harmonic bins directly. The frame
 * is only read, so once its spectra and harmonic table are filled the measures can be called in
 * any order.
 */
#include "recognition/SpectralRatios.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "core/DspHelpers.h"
#include "recognition/SpectrumFrame.h"

namespace
{
constexpr int kTopBin = SpectrumFrame::kBins - 1;
constexpr double kSemitone = 1.05946309436;

// The bin nearest to a spectral position, in single precision.
inline int BinOf(float x)
{
    return static_cast<int>(std::floor(x + 0.5f));
}

inline float Mag(const SpectrumFrame& frame, int bin)
{
    assert(bin >= 0 && bin <= kTopBin);
    return frame.magnitude[bin];
}

inline float Sharp(const SpectrumFrame& frame, int bin)
{
    assert(bin >= 0 && bin <= kTopBin);
    return frame.sharpened[bin];
}

// Ratio of each harmonic c x F (c = 1..11) to the spectrum at lo and hi, where
// lo and hi are (m c - 1) D and (m c + 1) D for the interval's spacing D.
float IntervalRatio(const SpectrumFrame& frame, int note, float spacing, float multiple)
{
    const float f = EstimateFundamentalBin(frame, note);
    float ratios[22];
    int count = 0;
    for (int c = 1; c <= 11; ++c)
    {
        // A fundamental of 0, meaning no harmonic is present, puts every k at 0; all are skipped
        // and the median gets an empty list.
        const int k = BinOf(static_cast<float>(c) * f);
        if (k < 1 || k > kTopBin)
            continue;
        // For the octave below with f = 20, D is 10 and m is 2: harmonic 3 at bin 60 is compared
        // with bins 50 and 70, odd multiples of 10 where only the lower note has partials.
        const int lo = BinOf((multiple * static_cast<float>(c) - 1.0f) * spacing);
        const int hi = BinOf((multiple * static_cast<float>(c) + 1.0f) * spacing);
        if (lo > 0)
            ratios[count++] = Mag(frame, k) / Mag(frame, lo);
        if (hi <= kTopBin)
            ratios[count++] = Mag(frame, k) / Mag(frame, hi);
    }
    return Median(ratios, count);
}
} // namespace

float EstimateFundamentalBin(const SpectrumFrame& frame, int note)
{
    // The highest harmonic gives the finest estimate, because its rounding error of up to half a
    // bin is divided by h. Bin 221 at harmonic 11 gives 20.09.
    for (int h = 11; h >= 1; --h)
        if (frame.harmonicBin[note][h] > 0)
            return static_cast<float>(frame.harmonicBin[note][h]) / static_cast<float>(h);
    return 0.0f;
}

float LowerSemitoneRatio(const SpectrumFrame& frame, int note)
{
    const float f = EstimateFundamentalBin(frame, note);
    float ratios[9];
    int count = 0;
    // The semitone gap grows with the harmonic number. With f = 20, harmonic 3 compares bin 60
    // with bin 57, whereas harmonic 1 would compare the adjacent bins 20 and 19.
    for (int j = 3; j <= 11; ++j)
    {
        const int own = BinOf(static_cast<float>(j) * f);
        const int other =
            static_cast<int>(std::floor(static_cast<double>(j) * static_cast<double>(f) / kSemitone + 0.5));
        if (own <= kTopBin && other > 0)
            ratios[count++] = Mag(frame, own) / Mag(frame, other);
    }
    return Median(ratios, count);
}

float UpperSemitoneRatio(const SpectrumFrame& frame, int note)
{
    const float f = EstimateFundamentalBin(frame, note);
    float ratios[9];
    int count = 0;
    for (int j = 3; j <= 11; ++j)
    {
        const int own = BinOf(static_cast<float>(j) * f);
        const int other =
            static_cast<int>(std::floor(static_cast<double>(j) * static_cast<double>(f) * kSemitone + 0.5));
        // Here the rival bin is the higher of the two, so it alone is checked against the top; own
        // > 0 rejects a missing fundamental.
        if (own > 0 && other <= kTopBin)
            ratios[count++] = Mag(frame, own) / Mag(frame, other);
    }
    return Median(ratios, count);
}

float FifthBelowRatio(const SpectrumFrame& frame, int note)
{
    const float f = EstimateFundamentalBin(frame, note);
    // The spacing is two thirds of f, so harmonic c of the note lies at 1.5 c spacings, which is
    // the multiple passed on.
    return IntervalRatio(frame, note, (f + f) / 3.0f, 1.5f);
}

float OctaveBelowRatio(const SpectrumFrame& frame, int note)
{
    const float f = EstimateFundamentalBin(frame, note);
    return IntervalRatio(frame, note, 0.5f * f, 2.0f);
}

float TwelfthBelowRatio(const SpectrumFrame& frame, int note)
{
    const float f = EstimateFundamentalBin(frame, note);
    return IntervalRatio(frame, note, f / 3.0f, 3.0f);
}

float OddHarmonicGate(const SpectrumFrame& frame, int note)
{
    const int32_t* b = frame.harmonicBin[note];
    if (0.5f * std::max(Sharp(frame, b[2]), Sharp(frame, b[3])) >
        Sharp(frame, b[1]) + Sharp(frame, b[5]) + Sharp(frame, b[7]))
        return 0.0f;
    // All three comparisons must hold to close the gate. A harmonic above the range has bin 0,
    // whose magnitude is 0, so a missing harmonic 8 or 10 makes the minimum 0 and leaves the gate
    // open.
    if (std::min(Mag(frame, b[2]), Mag(frame, b[3])) > 2.0f * Mag(frame, b[1]) &&
        std::min(Mag(frame, b[6]), Mag(frame, b[8])) > 1.2f * Mag(frame, b[7]) &&
        std::min(Mag(frame, b[8]), Mag(frame, b[10])) > 1.2f * Mag(frame, b[9]))
        return 0.0f;
    return 1.0f;
}

float OctaveAboveRatio(const SpectrumFrame& frame, int note)
{
    // The limit also keeps the table index in range: 72 + 19 = 91 is the last note.
    if (note > 72)
        return 1.0f;
    float own = 0.0f;
    for (int h = 1; h <= 11; ++h)
        own += Mag(frame, frame.harmonicBin[note][h]);
    float above = 0.0f;
    for (int h = 1; h <= 8; ++h)
        above += Mag(frame, frame.harmonicBin[note + 12][h]);
    // Harmonics 1, 3 and 5 of the twelfth lie at 3, 9 and 15 times the fundamental. Its even ones,
    // at 6 and 12 times, coincide with harmonics 3 and 6 of the octave and are already in the sum.
    for (int h : {1, 3, 5})
        above += Mag(frame, frame.harmonicBin[note + 19][h]);
    return own / above;
}
