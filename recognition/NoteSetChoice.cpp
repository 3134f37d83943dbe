/*
 * Turns the search's best hypothesis into a set of notes fit for output. Several measures each
 * fill a table of levels per peak region through ExplainPeakRegions and reduce it to a ratio.
 * UpdateHoldOff applies such measures to the newly chosen notes and raises counters in the
 * caller's holdOff array, which is indexed by MIDI note. AdjustHoldOffForOnsets adds to those
 * counters while UpdateHoldOff takes maxima, so swapping the two changes the result.
 * RemoveHeldNotes drops the notes whose counter is positive.
 */
#include "recognition/NoteSetChoice.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "recognition/NonRealTimeFilter.h"
#include "recognition/SpectrumFrame.h"

namespace
{
constexpr int kFirst = SpectrumFrame::kFirstNote;
constexpr int kLast = SpectrumFrame::kLastNote;
constexpr int kBins = SpectrumFrame::kBins;
constexpr int kRegions = SpectrumFrame::kRegionTable;
constexpr int kNewNotes = 6;
constexpr int kClarityNeighbourhood = 6;

// The lowest notes of a mask, ascending, at most max.
int LowestNotes(NoteMask mask, int* notes, int max)
{
    int count = 0;
    for (; mask != 0 && count < max; mask = NoteMaskWithoutLowest(mask))
        notes[count++] = NoteMaskLowestNote(mask);
    return count;
}

// Takes the maximum instead of adding, so a note that fails several one-hop tests is still held
// for one hop, and a longer hold already set survives.
void Hold(int32_t* holdOff, int note, int hops)
{
    holdOff[note] = std::max(holdOff[note], hops);
}

// Sharpened value, 0 outside the spectrum.
inline float Sharp(const SpectrumFrame& frame, int bin)
{
    return (bin >= 0 && bin < kBins) ? frame.sharpened[bin] : 0.0f;
}

// Within a region the strongest harmonic counts, not the sum, so harmonics of one or several notes
// that share a peak are not counted twice. Bin 0 marks an absent harmonic and ends the walk.
void AddNoteLevels(const SpectrumFrame& frame, int n, float* levels)
{
    for (int h = 1; h <= 11; ++h)
    {
        const int b = frame.harmonicBin[n][h];
        if (b == 0)
            break;
        if (frame.masked[b] > 0.0f)
            continue;
        float& level = levels[frame.regionOfBin[b]];
        level = std::max(level, frame.regionAmp[n][h]);
    }
}

float SumLevels(const float* levels)
{
    float sum = 0.0f;
    for (int r = 0; r < kRegions; ++r)
        sum += levels[r];
    return sum;
}
} // namespace

void PickBestHypothesis(const NonRealTimeFilter& search, NoteMask& mask, uint8_t ages[92])
{
    const HypothesisList& list = search.hypotheses;
    int best = 0;
    for (int i = 1; i < list.count; ++i)
        if (list.records[i].score > list.records[best].score)
            best = i;
    mask = list.records[best].mask;
    for (int n = kFirst; n <= kLast; ++n)
        ages[n] = list.records[best].age[n - kFirst];
}

void ExplainPeakRegions(const SpectrumFrame& frame, float levels[200], NoteMask set)
{
    if (NoteMaskCount(set) > 6)
        return;
    for (NoteMask rest = set; rest != 0; rest = NoteMaskWithoutLowest(rest))
        AddNoteLevels(frame, NoteMaskLowestNote(rest), levels);
}

// Compares the mean explained magnitude per touched region with the mean magnitude per nearby
// untouched region: means of 3 and 1 give 3 / (3 + 1) = 0.75.
float NoteClarity(const SpectrumFrame& frame, NoteMask set)
{
    const int regions = frame.NumRegions();
    if (regions == 0)
        return 0.0f;
    float levels[kRegions] = {};
    ExplainPeakRegions(frame, levels, set);

    bool counted[kRegions] = {};
    float explained = 0.0f;
    int e = 0;
    for (int r = 0; r < regions; ++r)
    {
        if (!(levels[r] > 0.0f))
            continue;
        counted[r] = true;
        ++e;
        for (int k = frame.regionStart[static_cast<size_t>(r)]; k < frame.regionEnd[static_cast<size_t>(r)]; ++k)
            explained += std::min(levels[r], frame.magnitude[k]);
    }
    float neighbour = 0.0f;
    int u = 0;
    // Explained regions are already marked in counted, so they never enter as neighbours, and a
    // region near two of them is added once.
    auto take = [&](int j) {
        if (counted[j])
            return;
        counted[j] = true;
        ++u;
        for (int k = frame.regionStart[static_cast<size_t>(j)]; k < frame.regionEnd[static_cast<size_t>(j)]; ++k)
            neighbour += frame.magnitude[k];
    };
    for (int i = 0; i < regions; ++i)
    {
        if (!(levels[i] > 0.0f))
            continue;
        for (int j = i - 1; j >= std::max(i - kClarityNeighbourhood, 0); --j)
            take(j);
        for (int j = i + 1; j <= std::min(i + kClarityNeighbourhood, regions - 1); ++j)
            take(j);
    }
    // This test must come first: it also catches e = 0, and a set that explains nothing must score
    // 0 even if it has no neighbours either.
    if (!(explained > 0.0f))
        return 0.0f;
    if (!(neighbour > 0.0f))
        return 1.0f;
    const float a = explained / static_cast<float>(e);
    return a / (a + neighbour / static_cast<float>(u));
}

float ExplainedPeakRatio(const SpectrumFrame& frame, NoteMask set)
{
    float levels[kRegions] = {};
    ExplainPeakRegions(frame, levels, set);
    const float c = SumLevels(levels);
    float s = 0.0f;
    for (int j = 0; j < frame.NumRegions(); ++j)
    {
        const int p = frame.peakBins[static_cast<size_t>(j)];
        // Masked peaks are left out of the divisor. Levels of 2 and 1 over peaks of 2 and 2 give 3
        // / 4 = 0.75.
        if (levels[j] > 0.0f && !(frame.masked[p] > 0.0f))
            s += frame.sharpened[p];
    }
    if (s == 0.0f)
        return c > 0.0f ? 1.0f : 0.0f;
    return c / s;
}

bool IsHarmonicDip(const SpectrumFrame& frame, int note, int h, float factor)
{
    const int32_t* b = frame.harmonicBin[note];
    float neighbours;
    if (h == 1)
        neighbours = std::min(Sharp(frame, b[2]), Sharp(frame, b[3]));
    else if (h == 11)
        neighbours = Sharp(frame, b[10]);
    else
        neighbours = std::min(Sharp(frame, b[h - 1]), Sharp(frame, b[h + 1]));
    // With factor 2 and a value of 1, neighbours of 3 and 5 make a dip because 3 > 2, while 1.8
    // and 5 do not.
    return neighbours > factor * Sharp(frame, b[h]);
}

int32_t NearestHarmonicDistance(const SpectrumFrame& frame, int note, int bin)
{
    int32_t best = kBins;
    for (int h = 1; h <= 11; ++h)
    {
        const int b = frame.harmonicBin[note][h];
        if (b != 0)
            best = std::min(best, static_cast<int32_t>(std::abs(bin - b)));
    }
    return best;
}

float HarmonicDipRatio(const SpectrumFrame& frame, int note, NoteMask set)
{
    int others[kNewNotes];
    const int count = LowestNotes(set, others, kNewNotes);
    int k = 0, unexplained = 0;
    for (int h = 1; h <= 11; ++h)
    {
        const int b = frame.harmonicBin[note][h];
        if (b == 0)
            continue;
        if (!IsHarmonicDip(frame, note, h, 2.0f))
        {
            ++k;
            continue;
        }
        bool explained = false;
        // A dip is excused when another of the set's six lowest notes has a harmonic less than 10
        // bins away; the note itself cannot excuse its own.
        for (int i = 0; i < count && !explained; ++i)
            explained = others[i] != note && NearestHarmonicDistance(frame, others[i], b) < 10;
        if (!explained)
            ++unexplained;
    }
    // Seven harmonics without a dip and two unexplained dips give 7 / 4 = 1.75. Without
    // unexplained dips the result is infinite or NaN, which UpdateHoldOff's less-than test lets
    // through.
    return static_cast<float>(k) / (2.0f * static_cast<float>(unexplained));
}

// The note is laid over the set's levels, so only regions it raises add gain, and a note already
// explained there adds none. A base of 0 gives infinity or NaN.
float ExplainedGain(const SpectrumFrame& frame, int note, NoteMask set)
{
    float levels[kRegions] = {};
    ExplainPeakRegions(frame, levels, set);
    const float base = SumLevels(levels);
    AddNoteLevels(frame, note, levels);
    return (SumLevels(levels) - base) / base;
}

float PeakShapeShare(const SpectrumFrame& frame, int n)
{
    int good = 0, harmonics = 0;
    for (int h = 1; h <= 11; ++h)
    {
        const int b = frame.harmonicBin[n][h];
        if (b == 0)
            break;
        ++harmonics;
        const float g = Sharp(frame, b);
        if (frame.masked[b] == 0.0f &&
            ((g >= Sharp(frame, b + 1) && (Sharp(frame, b - 1) >= g || Sharp(frame, b + 1) >= Sharp(frame, b + 2))) ||
             (g < Sharp(frame, b + 1) && Sharp(frame, b - 2) >= Sharp(frame, b - 1) && Sharp(frame, b - 1) >= g)))
            ++good;
    }
    return static_cast<float>(good) / static_cast<float>(harmonics);
}

void UpdateHoldOff(const NonRealTimeFilter& search, NoteMask chosen, NoteMask previous, int32_t holdOff[92],
                   bool singleStep)
{
    const SpectrumFrame& frame = *search.frame;
    int notes[kNewNotes];
    const int count = LowestNotes(chosen & ~previous, notes, kNewNotes);
    if (count == 0)
        return;

    if (ExplainedPeakRatio(frame, chosen) < 0.75f)
        for (int i = 0; i < count; ++i)
            Hold(holdOff, notes[i], 1);

    for (int i = 0; i < count; ++i)
        if (HarmonicDipRatio(frame, notes[i], chosen) < 1.75f)
            Hold(holdOff, notes[i], 1);

    // Peak shape: the harmonics should sit on unmasked peaks of the sharpened spectrum.
    for (int i = 0; i < count; ++i)
        if (PeakShapeShare(frame, notes[i]) < 0.499f)
            Hold(holdOff, notes[i], 1);

    // Neighbour peaks: the harmonics should stand above the neighbouring peaks.
    if (!singleStep)
        for (int i = 0; i < count; ++i)
        {
            const int n = notes[i];
            int above = 0, below = 0;
            for (int h = 1; h <= 11; ++h)
            {
                const int b = frame.harmonicBin[n][h];
                if (b == 0)
                    break;
                const int r = frame.regionOfBin[b];
                const float v = frame.magnitude[b];
                if (r + 1 < frame.NumRegions())
                    (v > frame.magnitude[frame.peakBins[static_cast<size_t>(r) + 1]] ? above : below) += 1;
                if (r > 0 && r - 1 < frame.NumRegions())
                    (v > frame.magnitude[frame.peakBins[static_cast<size_t>(r) - 1]] ? above : below) += 1;
            }
            // Held when at most 45 percent of the comparisons are won: 9 of 20 gives 0.9 and is
            // held, 10 of 20 gives 1.0 and passes.
            if (2.0f * static_cast<float>(above) / static_cast<float>(above + below) <= 0.9f)
                Hold(holdOff, n, 2);
        }

    // Envelope: the capped harmonics should stand out of the smoothed envelope.
    for (int i = 0; i < count; ++i)
    {
        const int n = notes[i];
        int hi = 0, lo = 0;
        float qMax = 0.0f;
        bool passed = false;
        for (int h = 1; h <= 11; ++h)
        {
            const int b = frame.harmonicBin[n][h];
            if (b == 0)
                break;
            const float e = frame.cappedAmp[n][h];
            const float m = frame.envelope[b];
            if (m > 0.0f)
            {
                const float q = e / m;
                (q > 1.33f ? hi : lo) += 1;
                qMax = std::max(qMax, q);
            }
            else
                (e > 0.0f ? hi : lo) += 1;
            // The integer halving makes this early pass strict: 2 high and 0 low pass, 3 and 1 do
            // not since 1 > 1 fails, 4 and 1 do.
            if (qMax > 1.2f && hi >= 2 && hi / 2 > lo)
            {
                passed = true;
                break;
            }
        }
        if (passed)
            continue;
        // A note without harmonics also lands here, as qMax stays 0. Harmonics over a zero
        // envelope can count as high but do not raise qMax.
        if (qMax <= 1.2f)
            Hold(holdOff, n, 1);
        else if (2.0f * static_cast<float>(hi) / static_cast<float>(hi + lo) <= 0.9f)
            Hold(holdOff, n, 1);
    }
}

// The forward pass spreads each rise to the right and the backward pass spreads it to the left.
// Input 0, 4, 0, 0 with decay 0.5 gives 2, 4, 2, 1. The arrays must not overlap, because out[i] is
// written before in[i] is read for the next bin.
void DecayingPeakEnvelope(const float* in, float* out, int n, float decay)
{
    if (n < 1)
        return;
    out[0] = 0.0f;
    if (n < 2)
        return;
    float a = 0.0f;
    for (int i = 1; i < n; ++i)
    {
        const float v = in[i - 1] < in[i] ? in[i] : 0.0f;
        a = std::max(v, a * decay);
        out[i] = a;
    }
    float b = 0.0f;
    for (int i = n - 2; i >= 0; --i)
    {
        const float v = in[i + 1] < in[i] ? in[i] : 0.0f;
        b = std::max(v, b * decay);
        out[i] = std::max(out[i], b);
    }
}

NoteMask EstablishedNotes(const NoteMask* ring, int newest, int length, int hops)
{
    NoteMask established = ~static_cast<NoteMask>(0);
    for (int k = 0; k < hops; ++k)
        established &= ring[(newest + length - k) % length];
    return established;
}

bool IsSingleStep(NoteMask set, NoteMask reference)
{
    return NoteMaskCount(set) == 1 && (set == reference || (set << 1) == reference || (set >> 1) == reference);
}

void AdjustHoldOffForOnsets(NoteMask chosen, NoteMask previous, const float* onsetStrength, int32_t holdOff[92])
{
    int notes[kNewNotes];
    const int count = LowestNotes(chosen & ~previous, notes, kNewNotes);
    for (int i = 0; i < count; ++i)
    {
        const float o = onsetStrength[notes[i]];
        // An onset of 0.6 gives floor(2.17) - 1 = 1 more hop, while 0.8 gives floor(1.75) - 1 = 0.
        if (o >= 0.5f)
            holdOff[notes[i]] += static_cast<int32_t>(std::floor(1.0f / o + 0.5f)) - 1;
    }
}

NoteMask RemoveHeldNotes(NoteMask chosen, NoteMask lastOutput, const int32_t holdOff[92])
{
    // A single step passes even while its note is held, so a move by one semitone leaves no gap in
    // the output.
    if (IsSingleStep(chosen, lastOutput))
        return chosen;
    NoteMask output = chosen;
    for (int n = kFirst; n <= kLast; ++n)
        if (holdOff[n] > 0)
            output &= ~NoteMaskBit(n);
    return output;
}

bool PassesAcceptance(float clarity, float change, bool recentOutput)
{
    // Clarity 0.35 with change 0.04 gives 0.1225 x 0.2 = 0.0245, enough after recent output but
    // not without it.
    return clarity * clarity * std::sqrt(change) > (recentOutput ? 0.0204f : 0.0272f);
}
