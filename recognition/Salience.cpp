/*
 * Scores notes by adding up the sharpened spectrum at the harmonics of trial fundamentals a
 * quarter bin apart. The harmonic bins and note slots depend only on the sample rate family, so
 * each grid is built on first use and only read afterwards. A run first clears the per-note
 * results, then walks the upper and the lower range. Several fundamentals share a slot, and the
 * one with the largest sum supplies both the salience and the fundamental.
 */
#include "recognition/Salience.h"

#include <cmath>

#include "core/OndrelFrame.h"
#include "recognition/SpectrumFrame.h"

namespace
{
struct GridSpec
{
    double binHz;
    float lowerFirst; // first and last fundamental of the lower range, in bins
    float lowerLast;
    int upperStopSlot; // the upper range ends at the first fundamental of this slot
};

// The upper range goes from just above the lower range while below 260 bins;
// its slot comes from the frequency rounded to whole hertz.
SalienceGrid BuildGrid(const GridSpec& spec)
{
    SalienceGrid grid;
    // Continues one quarter bin above the lower range, so no fundamental is in both. Up to 255.75
    // bins the fourth harmonic still fits, as 4 x 255.75 = 1023.
    for (float f = spec.lowerLast + 0.25f; f < 260.0f; f += 0.25f)
    {
        const double hz = std::floor(static_cast<double>(f) * spec.binHz + 0.5);
        const int slot = static_cast<int>(std::floor(FrequencyToNote(static_cast<float>(hz)) + 0.5f));
        if (slot == spec.upperStopSlot || grid.upperCount == SalienceGrid::kMaxUpper)
            break;
        SalienceGrid::Fundamental& u = grid.upper[grid.upperCount++];
        u.bins = f;
        u.slot = slot;
        u.count = 0;
        for (int h = 1; h <= 4; ++h)
        {
            const int b = static_cast<int>(std::floor(static_cast<float>(h) * f + 0.5f));
            if (b <= 1023)
                u.harmonic[u.count++] = static_cast<short>(b);
        }
    }

    // Quarter steps are exact in binary, so f meets lowerLast exactly and the last fundamental is
    // included. From 12 to 230 bins that makes 873 entries, within the 900 available.
    for (float f = spec.lowerFirst; f <= spec.lowerLast && grid.lowerCount < SalienceGrid::kMaxLower; f += 0.25f)
    {
        SalienceGrid::Fundamental& l = grid.lower[grid.lowerCount++];
        l.bins = f;
        // 6.875 Hz is an A four octaves below 110 Hz: 110 / 6.875 = 16, 12 x 4 - 3 = 45, the MIDI
        // note of 110 Hz. Adding 0.5 before floor rounds to the nearest note.
        l.slot =
            static_cast<int>(std::floor(12.0 * std::log2(static_cast<double>(f) * spec.binHz / 6.875) - 3.0 + 0.5));
        l.count = 0;
        for (int h = 1; h <= 11; ++h)
        {
            const int b = static_cast<int>(std::floor(static_cast<float>(h) * f + 0.5f));
            if (b <= 1022)
                l.harmonic[l.count++] = static_cast<short>(b);
        }
    }
    return grid;
}

inline void Update(SpectrumFrame& frame, const SalienceGrid::Fundamental& fundamental, float sum)
{
    // The comparison is strict, so on equal sums the fundamental tried first stays: upper range
    // before lower, and lower frequency first within a range.
    if (sum > frame.salience[fundamental.slot])
    {
        frame.salience[fundamental.slot] = sum;
        frame.fundamentalBin[fundamental.slot] = fundamental.bins;
    }
}

void RunGrid(const SalienceGrid& grid, SpectrumFrame& frame, const float* sharpened)
{
    // Slots that no fundamental maps to keep these values. Both grids start near 64.5 Hz, which
    // rounds to note 36, so this holds for every note below 36.
    for (int n = 0; n < SpectrumFrame::kNotes; ++n)
    {
        frame.salience[n] = SpectrumFrame::kUnreached;
        frame.fundamentalBin[n] = 0.0f;
    }
    for (int i = 0; i < grid.upperCount; ++i)
    {
        const SalienceGrid::Fundamental& u = grid.upper[i];
        float sum = 0.0f;
        for (int h = 0; h < u.count; ++h)
            sum += sharpened[u.harmonic[h]];
        Update(frame, u, sum);
    }
    for (int i = 0; i < grid.lowerCount; ++i)
    {
        const SalienceGrid::Fundamental& l = grid.lower[i];
        float sum = 0.0f;
        for (int h = 0; h < l.count; ++h)
            sum += sharpened[l.harmonic[h]];
        Update(frame, l, sum);
    }
}
} // namespace

const SalienceGrid& SalienceGrid44100()
{
    static const SalienceGrid grid = BuildGrid({44100.0 / 8192.0, 12.0f, 230.0f, 89});
    return grid;
}

const SalienceGrid& SalienceGrid48000()
{
    static const SalienceGrid grid = BuildGrid({48000.0 / 8192.0, 11.0f, 218.5f, 90});
    return grid;
}

void ComputeSalience44100(SpectrumFrame& frame, const float* sharpened)
{
    RunGrid(SalienceGrid44100(), frame, sharpened);
}

void ComputeSalience48000(SpectrumFrame& frame, const float* sharpened)
{
    RunGrid(SalienceGrid48000(), frame, sharpened);
}
