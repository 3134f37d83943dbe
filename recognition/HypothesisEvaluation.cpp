/*
 * Decides whether a candidate note holds up beside a set of other notes, using the per-note
 * harmonic data of a SpectrumFrame. ValidateNote runs the tests from cheap to costly: onset and
 * relative strength, then the cached CheckHarmonicity, then the tests that depend on which bins
 * the other notes occupy. AttributeHarmonicEnergies stands apart and divides the measured
 * magnitudes among the notes of a mask. Throughout, harmonic bin 0 means that the harmonic is
 * absent. The frame's testCache is the one part written here, and its entries must be 0 again
 * before a new hop's data are judged.
 */
#include "recognition/HypothesisEvaluation.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/DspHelpers.h"
#include "recognition/SpectralRatios.h"

namespace
{
constexpr int kFirst = SpectrumFrame::kFirstNote;
constexpr int kLast = SpectrumFrame::kLastNote;
constexpr int kBins = SpectrumFrame::kBins;
constexpr int kTopBin = kBins - 1;
constexpr int kRegions = SpectrumFrame::kRegionTable;
constexpr int kOwnerListMax = 12;
constexpr int kMaxAttributed = 6;

inline int BinOf(float x)
{
    return static_cast<int>(std::floor(x + 0.5f));
}

// The notes of a mask in ascending order; returns how many (at most max).
int NotesOf(NoteMask mask, int* notes, int max)
{
    int count = 0;
    while (mask != 0 && count < max)
    {
        notes[count++] = NoteMaskLowestNote(mask);
        mask = NoteMaskWithoutLowest(mask);
    }
    return count;
}

// First and end bin of a bin's peak region; the bin alone when the hop has no regions.
inline void RegionBounds(const SpectrumFrame& frame, int bin, int& start, int& end)
{
    const int r = frame.regionOfBin[bin];
    if (r < frame.NumRegions())
    {
        start = frame.regionStart[static_cast<size_t>(r)];
        end = frame.regionEnd[static_cast<size_t>(r)];
    }
    else
    {
        start = bin;
        end = bin + 1;
    }
}

// Raises R of every unmasked harmonic's region to the note's region amplitude.
void AddRegionLevels(const SpectrumFrame& frame, int note, float* R)
{
    // A region holding several harmonics keeps only their strongest level, so callers that sum R
    // count each region once. An absent harmonic ends the series, while a masked one is merely
    // skipped.
    for (int h = 1; h <= 11; ++h)
    {
        const int b = frame.harmonicBin[note][h];
        if (b == 0)
            break;
        if (frame.masked[b] > 0.0f)
            continue;
        float& level = R[frame.regionOfBin[b]];
        level = std::max(level, frame.regionAmp[note][h]);
    }
}

inline float CombRatio(float num, float den)
{
    // Nothing heard at either spacing: nothing to compare, the neutral value.
    if (num == 0.0f && den == 0.0f)
        return 10.0f;
    return std::min(10.0f, num / den);
}
} // namespace

void AttributeHarmonicEnergies(const SpectrumFrame& frame, NoteMask mask,
                               int32_t ownedBins[][SpectrumFrame::kHarmonics],
                               float energy[][SpectrumFrame::kHarmonics])
{
    int ascending[64];
    const int all = NotesOf(mask, ascending, 64);
    // The six highest, highest first.
    int notes[kMaxAttributed];
    const int count = std::min(all, kMaxAttributed);
    // The order matters: higher notes claim first, and a lower note has to beat their claims.
    for (int i = 0; i < count; ++i)
        notes[i] = ascending[all - 1 - i];

    for (int n = kFirst; n <= kLast; ++n)
    {
        std::fill(ownedBins[n], ownedBins[n] + SpectrumFrame::kHarmonics, 0);
        std::fill(energy[n], energy[n] + SpectrumFrame::kHarmonics, 0.0f);
    }
    float claimed[kBins];
    int32_t owner[kBins];
    std::memset(claimed, 0, sizeof(claimed));
    std::memset(owner, 0, sizeof(owner));

    // Claiming: a lower note takes over a region only where its harmonic is more
    // than 1 / 0.7 times the claim; only odd harmonics take ownership.
    for (int i = 0; i < count; ++i)
    {
        const int n = notes[i];
        for (int h = 1; h <= 11; ++h)
        {
            const int bin = frame.harmonicBin[n][h];
            if (bin == 0)
                continue;
            const float v = frame.magnitude[bin];
            // Against a claim of 1.0, v must exceed about 1.43. An unclaimed bin goes to any
            // positive v, and a silent harmonic claims nothing.
            if (!(0.7f * v > claimed[bin]))
                continue;
            claimed[bin] = v;
            int start, end;
            RegionBounds(frame, bin, start, end);
            for (int k = start; k < end; ++k)
            {
                // The limit v keeps stronger bins of the region from being claimed above the
                // harmonic's own level. An even harmonic raises the claim but leaves the earlier
                // owner in place.
                claimed[k] = std::min(v, frame.magnitude[k]);
                if ((h & 1) != 0)
                    owner[k] = n;
            }
        }
    }

    for (int i = 0; i < count; ++i)
    {
        const int n = notes[i];
        const int32_t* b = frame.harmonicBin[n];
        // The fundamental is listed even if another note owns its bin; the same exception lets it
        // anchor the envelope below.
        if (b[1] != 0)
            ownedBins[n][1] = b[1];
        // Since only odd harmonics set owner, an even one passes here only when its bin lies in a
        // region the note took with an odd harmonic.
        for (int h = 2; h <= 11; ++h)
            if (b[h] != 0 && owner[b[h]] == n)
                ownedBins[n][h] = b[h];

        // Envelope through the owned harmonics (anchors), pulled towards 0.01 at harmonic 11.
        float env[SpectrumFrame::kHarmonics] = {};
        for (int j = 1; j <= 11; ++j)
        {
            if (b[j] == 0)
                break;
            if (j != 1 && owner[b[j]] != n)
                continue;
            const float c = frame.magnitude[b[j]];
            env[j] = c;
            if (j > 10)
                continue;
            for (int k = j + 1; k <= 11; ++k)
            {
                if (b[k] == 0)
                    break;
                float t;
                if (k == 11)
                    t = 0.01f;
                else if (owner[b[k]] == n)
                    t = frame.magnitude[b[k]];
                else
                    continue;
                env[k] = t;
                // Lines run from each anchor to every later target and the highest one wins: 1.0
                // at harmonic 1 and 0.5 at harmonic 3 put at least 0.75 at harmonic 2.
                for (int m = j + 1; m < k; ++m)
                    env[m] = std::max(env[m], c + static_cast<float>(m - j) * (t - c) / static_cast<float>(k - j));
            }
        }
        // An owned harmonic keeps its full magnitude, since the envelope equals it there. One that
        // another note owns gets no more than the envelope allows, and an absent one has envelope
        // 0.
        for (int h = 0; h <= 11; ++h)
            energy[n][h] = std::min(frame.magnitude[b[h]], env[h]);
    }
}

void BuildBinOwnerMap(const SpectrumFrame& frame, const int* notes, int count, int32_t owner[SpectrumFrame::kBins])
{
    std::memset(owner, 0, sizeof(int32_t) * kBins);
    count = std::min(count, kOwnerListMax);
    for (int i = 0; i < count; ++i)
    {
        const int n = notes[i];
        for (int h = 1; h <= 11; ++h)
        {
            const int bin = frame.harmonicBin[n][h];
            if (bin == 0)
                continue;
            const int r = frame.regionOfBin[bin];
            int lo = bin;
            while (lo > 0 && frame.regionOfBin[lo - 1] == r)
                --lo;
            int hi = bin;
            while (hi < kTopBin && frame.regionOfBin[hi + 1] == r)
                ++hi;
            // A bin holds 0 while free, the note while one note alone uses it, and -1 once two
            // meet. The -1 sticks, being neither 0 nor n: if notes 40 and 52 share a region it
            // goes from 40 to -1, and a third note changes nothing.
            for (int k = lo; k <= hi; ++k)
                owner[k] = (owner[k] == 0 || owner[k] == n) ? n : -1;
        }
    }
}

float UnclaimedEnergy(const SpectrumFrame& frame, int note, const int32_t* owner)
{
    if (frame.harmonicBin[note][1] == 0)
        return 0.0f;
    float sum = 0.0f;
    for (int h = 1; h <= 11; ++h)
    {
        const int b = frame.harmonicBin[note][h];
        if (b == 0)
            break;
        // Bins marked -1 count as claimed too; a null map lets every harmonic count.
        if (owner == nullptr || owner[b] == 0)
            sum += frame.harmonicAmp[note][h];
    }
    return sum;
}

namespace
{
bool IsAccepted(const SpectrumFrame& frame, int note)
{
    for (const NoteScore& entry : frame.accepted)
        if (entry.note == note)
            return true;
    return false;
}
} // namespace

bool BeatsSemitoneNeighbours(const SpectrumFrame& frame, int note, NoteMask others)
{
    int notes[kOwnerListMax];
    const int count = NotesOf(others, notes, kOwnerListMax);
    int32_t owner[kBins];
    BuildBinOwnerMap(frame, notes, count, owner);
    if (!IsAccepted(frame, note))
        return false;
    const float x = UnclaimedEnergy(frame, note, owner);
    if (!(x > 0.0f))
        return false;
    for (int neighbour : {note - 1, note + 1})
    {
        if (!IsAccepted(frame, neighbour))
            continue;
        // A neighbour that is in others owns bins in this very map and would seem to have little
        // unclaimed energy, so its full energy is compared instead. A tie rejects the note.
        const float y = UnclaimedEnergy(frame, neighbour, NoteMaskHas(others, neighbour) ? nullptr : owner);
        if (!(x > y))
            return false;
    }
    return true;
}

float RelativeExcess(const SpectrumFrame& frame, NoteMask above, int note)
{
    if (above == 0)
        return 1.0f;
    float R[kRegions] = {};
    int notes[kMaxAttributed];
    const int count = NotesOf(above, notes, kMaxAttributed);
    for (int i = 0; i < count; ++i)
        AddRegionLevels(frame, notes[i], R);
    float c = 0.0f;
    for (float level : R)
        c = std::max(c, level);
    float d = 0.0f;
    for (int h = 1; h <= 11; ++h)
    {
        const int b = frame.harmonicBin[note][h];
        if (b == 0)
            break;
        if (frame.masked[b] > 0.0f)
            continue;
        d = std::max(d, frame.regionAmp[note][h] - R[frame.regionOfBin[b]]);
    }
    // The largest excess in one region, relative to the loudest level of the notes above: if that
    // level is 0.8 and the note reaches 1.0 in the same region, the result is 0.2 / 0.8 = 0.25,
    // which ValidateNote rejects.
    return d / c;
}

float HarmonicProminence(const SpectrumFrame& frame, int note, const int32_t* owner)
{
    // Points half a spacing away are compared from note 52 (about 165 Hz) and points a third away
    // from note 59 (about 247 Hz), so both lie some 82 Hz or more from the harmonic. The neutral
    // 10 passes ValidateNote's limits.
    if (note < 52)
        return 10.0f;
    const float f = EstimateFundamentalBin(frame, note);
    auto prominence = [&](float offset) {
        float peak = 0.0f, base = 0.0f;
        bool counted = false;
        for (int m = 1; m <= 11; ++m)
        {
            const int mid = BinOf(static_cast<float>(m) * f);
            const int lo = BinOf((static_cast<float>(m) - offset) * f);
            const int hi = BinOf((static_cast<float>(m) + offset) * f);
            // Checking lo and hi first keeps owner[mid] in range, as mid lies between them. Bins
            // shared with another note hold -1 and are left out; if none remain, the neutral 10 is
            // returned.
            if (lo > 0 && hi <= kTopBin && owner[mid] == note)
            {
                peak += frame.magnitude[mid];
                base += (frame.magnitude[lo] + frame.magnitude[hi]) / 2.0f;
                counted = true;
            }
        }
        return counted ? peak / base : 10.0f;
    };
    const float e = prominence(0.5f);
    if (note < 59)
        return std::min(e, 10.0f);
    const float c = prominence(1.0f / 3.0f);
    return std::min(e, c);
}

float EnergyAddedOverLower(const SpectrumFrame& frame, int note, int interval)
{
    float R[kRegions] = {};
    AddRegionLevels(frame, note - interval, R);
    float s = 0.0f;
    for (float level : R)
        s += level;
    if (!(s > 0.0f))
        return 1.0f;
    AddRegionLevels(frame, note, R);
    float total = 0.0f;
    for (float level : R)
        total += level;
    // The growth the note brings: if the lower note's levels sum to 2.0 and this note lifts the
    // sum to 2.3, the result is 0.15.
    return (total - s) / s;
}

bool CheckHarmonicity(const SpectrumFrame& frame, int n, bool above, bool inner)
{
    if (OddHarmonicGate(frame, n) < 0.5f)
        return false;

    // Harmonics standing out of the envelope.
    int up = 0, down = 0;
    float best = 0.0f;
    for (int h = 1; h <= 11; ++h)
    {
        const int bin = frame.harmonicBin[n][h];
        if (bin == 0)
            break;
        const float v = frame.cappedAmp[n][h];
        const float e = frame.envelope[bin];
        // Without an envelope there is no ratio: sound counts as up but does not raise best, so
        // such harmonics alone cannot pass the 1.2 test.
        if (e > 0.0f)
        {
            const float r = v / e;
            if (r > 1.0f)
                ++up;
            else
                ++down;
            best = std::max(best, r);
        }
        else if (v > 0.0f)
            ++up;
        else
            ++down;
        // Stops early in the note's favour: if the first two harmonics stand out and one exceeds
        // 1.2, then 2 / 2 > 0 ends the count, and weak harmonics further up no longer weigh
        // against it.
        if (best > 1.2f && up >= 2 && up / 2 > down)
            break;
    }
    if (!(best > 1.2f))
        return false;
    // Asks for more than 35 percent up: 2 up and 3 down give 0.8, 2 up and 4 down only 0.67. The
    // divisor cannot be 0, since best above 1.2 implies at least one up.
    if (!(2.0f * static_cast<float>(up) / static_cast<float>(up + down) > 0.7f))
        return false;
    if (!(OctaveAboveRatio(frame, n) > 0.9f))
        return false;

    const float F = EstimateFundamentalBin(frame, n);
    auto mag = [&](float position) {
        const int b = BinOf(position);
        return b <= kTopBin ? frame.magnitude[b] : 0.0f;
    };
    float H[6], T[6];
    // Each s leaves out the first s - 1 harmonics, so the later tests see whether the pattern
    // holds without the lowest ones.
    for (int s = 1; s <= 5; ++s)
    {
        float num = 0.0f;
        for (int k = s; k <= 11; ++k)
            num += mag(static_cast<float>(k) * F);
        if (n < 52)
            H[s] = 10.0f;
        else
        {
            float den = 0.0f;
            for (int l = 2 * s - 1; l <= 22; ++l)
                den += mag(static_cast<float>(l) * F / 2.0f);
            // The half-spaced sum has 24 - 2s points against 12 - s harmonics, so halving it makes
            // a flat spectrum give 1, while energy at the harmonics alone gives 2. The
            // third-spaced ratio below works alike, with 1 and 3.
            H[s] = CombRatio(num, 0.5f * den);
        }
        if (n < 59)
            T[s] = 10.0f;
        else
        {
            float den = 0.0f;
            for (int l = 3 * s - 1; l <= 34; ++l)
                den += mag(static_cast<float>(l) * F / 3.0f);
            T[s] = CombRatio(num, den / 3.0f);
        }
    }
    const float Hm = Median(H + 1, 5);
    const float Tm = Median(T + 1, 5);
    const float productH = H[1] * H[2] * H[3] * H[4] * H[5];
    const float productT = T[1] * T[2] * T[3] * T[4] * T[5];

    if (above)
    {
        if (H[2] < 1.03f || H[1] < 1.02f || Hm < 1.0f || Tm < 1.0f || T[2] < 1.05f || productH < 1.2f || T[1] < 1.05f ||
            productT < 1.2f)
            return false;
        // A top note may be no more than upper harmonics of a lower one, so it must add 10 or 15
        // percent to what the notes 7, 12 and 19 semitones below show by themselves, whether or
        // not they are in the set.
        if (EnergyAddedOverLower(frame, n, 7) < 0.1f || EnergyAddedOverLower(frame, n, 12) < 0.15f ||
            EnergyAddedOverLower(frame, n, 19) < 0.15f)
            return false;
        if (LowerSemitoneRatio(frame, n) < 1.1f || UpperSemitoneRatio(frame, n) < 1.1f)
            return false;
        return !(FifthBelowRatio(frame, n) < 1.2f || OctaveBelowRatio(frame, n) < 1.2f ||
                 TwelfthBelowRatio(frame, n) < 1.2f);
    }
    if (inner)
    {
        if (Hm < 0.95f || Tm < 0.95f)
            return false;
    }
    else
    {
        if (H[2] < 1.02f || H[1] < 1.01f || Hm < 0.95f || Tm < 0.95f || T[2] < 1.03f || productH < 1.2f ||
            T[1] < 1.03f || productT < 1.2f)
            return false;
    }
    return !(FifthBelowRatio(frame, n) < 1.1f || OctaveBelowRatio(frame, n) < 1.1f ||
             TwelfthBelowRatio(frame, n) < 1.1f);
}

bool ValidateNote(SpectrumFrame& frame, int n, NoteMask others, int mode)
{
    float pt = frame.peakTotal;
    if (!(pt > 0.0f))
        pt = 0.01f;

    // A lone, dominant note skips all later tests, the onset test included: scores of 0.9 and 0.5
    // qualify, since 0.9 > 0.75, if the note also holds over a fifth of the peak total. The
    // comparison relies on the two best candidates coming first.
    if (mode == 0 && others == 0 && frame.candidates.size() >= 2 && frame.candidates[0].note == n &&
        frame.candidates[0].score > 1.5f * frame.candidates[1].score && frame.noteEnergy[n] / pt > 0.2f)
        return true;

    // A note can only enter a set in a hop that shows an onset for it.
    if (mode == 0 && frame.onsetStrength[n] < 0.05f)
        return false;

    int other[64];
    const int otherCount = NotesOf(others, other, 64);

    bool innerVoice = false;
    // An inner voice has one note 4 to 8 semitones below and one 4 to 8 above, at most an octave
    // apart: 55 between 48 and 60 qualifies, but between 48 and 62 it does not, as they span 14.
    if (mode == 0 && otherCount >= 2)
        for (int i = 0; i < otherCount && !innerVoice; ++i)
        {
            const int L = other[i];
            if (L < n - 8 || L > n - 4)
                continue;
            for (int j = 0; j < otherCount; ++j)
            {
                const int U = other[j];
                if (U >= n + 4 && U <= n + 8 && U - L <= 12)
                {
                    innerVoice = true;
                    break;
                }
            }
        }

    const bool aboveAll = otherCount == 0 || n > other[otherCount - 1];

    if (otherCount > 0 && !innerVoice)
    {
        int lo = other[0], hi = other[0];
        for (int i = 1; i < otherCount; ++i)
        {
            if (frame.harmonicSum[other[i]] < frame.harmonicSum[lo])
                lo = other[i];
            if (frame.harmonicSum[other[i]] > frame.harmonicSum[hi])
                hi = other[i];
        }
        // With harmonic sums of 1.0 and 2.0 among the others, n needs at least 0.45 for the
        // weakest and 0.66 for the strongest, so the larger demand decides.
        if (0.45f * frame.harmonicSum[lo] > frame.harmonicSum[n] ||
            0.33f * frame.harmonicSum[hi] > frame.harmonicSum[n])
            return false;
    }

    const int role = aboveAll ? 1 : (innerVoice ? 2 : 0);
    // The verdict depends only on the frame, the note and its role, not on which other notes are
    // present, so it can be reused for other sets in the hop. 0 means untested, 1 passed and -1
    // failed; the reference makes the assignment below fill the cache.
    int32_t& cached = frame.testCache[role][n];
    if (cached == 0)
        cached = CheckHarmonicity(frame, n, role == 1, innerVoice) ? 1 : -1;
    if (cached < 0)
        return false;

    if (!innerVoice)
    {
        int listed[kOwnerListMax];
        int count = 0;
        bool placed = false;
        for (int i = 0; i < otherCount && count < kOwnerListMax; ++i)
        {
            // Inserts n in ascending order. It has to be in the list because HarmonicProminence
            // counts only bins that the map gives to n alone.
            if (!placed && n < other[i])
            {
                listed[count++] = n;
                placed = true;
                if (count == kOwnerListMax)
                    break;
            }
            listed[count++] = other[i];
        }
        if (!placed && count < kOwnerListMax)
            listed[count++] = n;
        int32_t owner[kBins];
        BuildBinOwnerMap(frame, listed, count, owner);
        const float u = HarmonicProminence(frame, n, owner);
        if (aboveAll)
        {
            if (u < 1.1f)
                return false;
            // CheckHarmonicity asked a top note for 1.1 against semitones and 1.2 against the
            // lower intervals; when that other note really is in the set, the demand rises to 1.4
            // and 1.33.
            if (NoteMaskHas(others, n - 1) && LowerSemitoneRatio(frame, n) < 1.4f)
                return false;
            if (NoteMaskHas(others, n + 1) && UpperSemitoneRatio(frame, n) < 1.4f)
                return false;
            if (NoteMaskHas(others, n - 7) && FifthBelowRatio(frame, n) < 1.33f)
                return false;
            if (NoteMaskHas(others, n - 12) && OctaveBelowRatio(frame, n) < 1.33f)
                return false;
            if (NoteMaskHas(others, n - 19) && TwelfthBelowRatio(frame, n) < 1.33f)
                return false;
        }
        else if (u < 1.05f)
            return false;
    }

    // Excess over the notes above, unless the others are only semitone neighbours.
    const NoteMask neighbours = NoteMaskBit(n - 1) | NoteMaskBit(n + 1);
    if ((others & ~neighbours) != 0)
    {
        // Shifting n's bit up and subtracting 1 sets that bit and all below it (0100 becomes
        // 0111), so the complement leaves the notes above n. The last note has none above it, and
        // RelativeExcess then returns 1, which passes.
        const NoteMask aboveNotes = n >= kLast ? 0 : others & ~((NoteMaskBit(n) << 1) - 1);
        if (RelativeExcess(frame, aboveNotes, n) < 0.33f)
            return false;
    }

    return BeatsSemitoneNeighbours(frame, n, others);
}
