/*
 * Finds, for a grid of trial pitches, the best run of evenly spaced spectral peaks, and condenses
 * the results into per-note tables. ChainPeakTable::Build comes first, since the traces only look
 * up its levels and valleys. ScanCandidatePitches then traces each pitch in two windows and files
 * the winner in TrackerState under the note it refined to. The leaky counts, the summary and the
 * level indicator all read those tables, so they belong after the scan.
 */
#include "trackers/final/HarmonicChains.h"

#include "core/OndrelFrame.h"
#include "trackers/base/DFTModule.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int kMaxStep = 4;             // a chain links peaks one to four fundamentals apart
constexpr double kStepTolerance = 0.03; // per fundamental, plus 1 Hz
constexpr float kAnchorScore = 100.0f;
constexpr double kRefineTolerance = 1.02;
constexpr double kMinFrequency = 20.0;
constexpr float kLongWindowTop = 40.0f; // candidates up to this note also try the long window
constexpr float kPartnerDistanceHz = 20.0f;

// The open windows ((k - 0.03) f0 - 1, (k + 0.03) f0 + 1) Hz, k = 1..4, in
// which the distance of two linked peaks lies.
struct StepWindows
{
    explicit StepWindows(double f0)
    {
        for (int k = 1; k <= kMaxStep; ++k)
        {
            // For f0 = 100 Hz the windows are 96 to 104, 196 to 204, 296 to 304 and 396 to 404 Hz;
            // the slack does not grow with k.
            low[k - 1] = (k - kStepTolerance) * f0 - 1.0;
            high[k - 1] = (k + kStepTolerance) * f0 + 1.0;
        }
    }
    bool Contain(float d) const
    {
        for (int k = 0; k < kMaxStep; ++k)
            if (d > low[k] && d < high[k])
                return true;
        return false;
    }
    double low[kMaxStep], high[kMaxStep];
};

int NoteIndex(float hz)
{
    return static_cast<int>(std::floor(FrequencyToNote(hz) + 0.5f));
}

// The two highest values above 0 (strictly greater replaces; the earlier wins
// ties), the former first moving to second.
struct TopTwo
{
    CandidateSummary::Note first, second;

    void Offer(float frequency, float value)
    {
        if (value > first.value)
        {
            second = first;
            first = {frequency, value};
        }
        else if (value > second.value)
            second = {frequency, value};
    }
};

// Rates a note by how much its chain adds to the reference: frequency x sum of root magnitudes x
// the part of that sum with no reference peak within 20 Hz. At 200 Hz, peaks of magnitude 4 and 9
// with the second one shared give 200 x 5 x 2 = 2000. A chain sharing all its peaks, the reference
// itself included, gets 0 and is not offered a place.
void FindPartners(const TrackerState& state, int reference, int lowest, int highest, CandidateSummary::Note* out)
{
    TopTwo top;
    if (reference < 0 || reference >= TrackerState::kNotes)
        return;
    const HarmonicChain& ref = state.chainPeaks[reference];
    for (int m = std::max(lowest, 0); m <= std::min(highest, TrackerState::kNotes - 1); ++m)
    {
        const HarmonicChain& chain = state.chainPeaks[m];
        if (!(state.frequency[m] > kMinFrequency) || chain.empty())
            continue;
        double all = 0.0, unshared = 0.0;
        for (const SpectralPeak& p : chain)
        {
            const double root = std::sqrt(static_cast<double>(std::max(p.magnitude, 0.0f)));
            all += root;
            const bool shared = std::any_of(ref.begin(), ref.end(), [&](const SpectralPeak& q) {
                return std::fabs(p.frequency - q.frequency) < kPartnerDistanceHz;
            });
            if (!shared)
                unshared += root;
        }
        top.Offer(state.frequency[m], static_cast<float>(state.frequency[m] * all * unshared));
    }
    out[0] = top.first;
    out[1] = top.second;
}
} // namespace

// The pairwise valleys are worked out here because every trial pitch needs them again. Only
// entries with j < i are written, so the others must not be read.
void ChainPeakTable::Build(const PickedPeaks& picked, int keep, const SpectrumView& view, const DFTModule& frontEnd)
{
    spectrum = view;
    BuildPeakList(picked, keep, peaks);
    for (int i = 0; i < peaks.size(); ++i)
    {
        level[i] = static_cast<float>(frontEnd.LevelAboveFloor(peaks[i].magnitude));
        for (int j = 0; j < i; ++j)
        {
            const float d = peaks[i].frequency - peaks[j].frequency;
            valley[i][j] =
                static_cast<float>(frontEnd.LevelAboveFloor(SpectrumAt(view, peaks[j].frequency + d / 2.0f)));
        }
    }
}

// Dynamic programming over the ascending peaks: when peak i is reached, the scores of all lower
// peaks are final. A peak that no chain from the anchor reaches keeps score 0 and so cannot be a
// predecessor.
ChainTrace TraceHarmonicChain(const ChainPeakTable& table, double f0, HarmonicChain& chain)
{
    const PeakList& peaks = table.peaks;
    const int n = peaks.size();
    int predecessor[PeakList::kCapacity];
    float score[PeakList::kCapacity];
    for (int i = 0; i < n; ++i)
    {
        predecessor[i] = -1;
        score[i] = 0.0f;
    }
    if (n > 0)
        score[0] = kAnchorScore;
    const StepWindows windows(f0);

    for (int i = 1; i < n; ++i)
    {
        int best = -1;
        float bestScore = 0.0f;
        for (int j = 0; j < i; ++j)
            if (score[j] > bestScore && windows.Contain(peaks[i].frequency - peaks[j].frequency))
            {
                best = j;
                bestScore = score[j];
            }
        if (best < 0)
            continue;
        // With f0 = 200, a 200 Hz peak of level 10 behind a valley of 2 scores 108. A 400 Hz peak
        // of level 8 prefers it to the anchor's 100 and, with a valley of 3, reaches 113. The
        // predecessor is picked by its score alone, before the valley is subtracted.
        score[i] = table.level[i] + score[best] - table.valley[i][best];
        predecessor[i] = best;
    }

    int top = -1;
    // A chain must gain on the anchor's 100 to count. If none does, top stays -1, the walks below
    // do nothing and the result is all zeros.
    for (int i = 0; i < n; ++i)
        if (score[i] > kAnchorScore && (top < 0 || score[i] > score[top]))
            top = i;
    ChainTrace result;
    result.score = top >= 0 ? score[top] - kAnchorScore : 0.0f;

    chain.clear();
    // Peaks are stored from the highest down, without the anchor; IsChainAccepted depends on this
    // order when it walks backwards.
    for (int i = top; i > 0; i = predecessor[i])
        chain.push_back(peaks[i]);

    // Fundamental from the chain's peaks, each weighted by its level: first
    // against f0, then once more against the estimate, within 2 % of it.
    double weighted = 0.0, weights = 0.0;
    for (int i = top; i > 0; i = predecessor[i])
    {
        // Each peak votes for its frequency divided by the nearest harmonic number: 310 Hz against
        // f0 = 100 is harmonic 3 and votes for 103.3 Hz. The votes are averaged as notes, not in
        // Hz.
        const int k = static_cast<int>(std::floor(peaks[i].frequency / f0 + 0.5));
        if (k <= 0)
            continue;
        const double w = table.level[i];
        weighted += w * FrequencyToNote(peaks[i].frequency / static_cast<float>(k));
        weights += w;
    }
    if (!(weights > 0.0))
        return ChainTrace{0.0f, 0.0f, result.score};
    double c = NoteToFrequency(weighted / weights);
    if (c > kMinFrequency)
    {
        weighted = 0.0;
        weights = 0.0;
        for (int i = top; i > 0; i = predecessor[i])
        {
            const int k = static_cast<int>(std::floor(peaks[i].frequency / c + 0.5));
            if (k <= 0)
                continue;
            const double g = peaks[i].frequency / static_cast<double>(k);
            // Around c = 200 a peak at 610 Hz votes 203.3 (ratio 1.017) and stays, while one at
            // 615 Hz votes 205 (1.025) and is left out. If none stays, the first estimate stands.
            if (!(std::max(g, c) / std::min(g, c) < kRefineTolerance))
                continue;
            const double w = table.level[i];
            weighted += w * FrequencyToNote(static_cast<float>(g));
            weights += w;
        }
        if (weights > 0.0)
            c = NoteToFrequency(weighted / weights);
    }
    result.frequency = static_cast<float>(c);
    result.strength = c > kMinFrequency ? static_cast<float>(std::sqrt(c) * result.score) : 0.0f;
    return result;
}

// Harmonics 2, 3, 4, 5 pass on the odd pair 3 and 5. Harmonics 2, 4, 6 fail, since a note an
// octave higher would explain them just as well.
bool IsChainAccepted(const HarmonicChain& chain, float frequency)
{
    if (chain.empty() || !(frequency > 0.0f))
        return false;
    int odd = 0;
    for (int i = chain.size() - 1; i >= 0; --i)
    {
        const double k = std::floor(chain[i].frequency / frequency + 0.5);
        if (k == 1.0)
            return true;
        if (k >= 8.0)
            break;
        if (k == 3.0 || k == 5.0 || k == 7.0)
            ++odd;
    }
    return odd >= 2;
}

void ScanCandidatePitches(const ChainTables& tables, float lowest, float highest, TrackerState& state)
{
    HarmonicChain trial, choice;
    for (float n = lowest; n <= highest; n = static_cast<float>(static_cast<double>(n) + 1.0 / 3.0))
    {
        const double f0 = NoteToFrequency(n);
        ChainTrace current;
        choice.clear();
        const ChainTrace medium = TraceHarmonicChain(tables.medium, f0, trial);
        if (medium.score > 0.0f && IsChainAccepted(trial, medium.frequency))
        {
            current = medium;
            // Copied now because the second trace overwrites trial.
            choice = trial;
        }
        const ChainPeakTable& other = n <= kLongWindowTop ? tables.longWindow : tables.shortWindow;
        const ChainTrace second = TraceHarmonicChain(other, f0, trial);
        if (second.score > current.score && IsChainAccepted(trial, second.frequency))
        {
            current = second;
            choice = trial;
        }
        // The chain is filed under its refined pitch, not under n, so neighbouring trial pitches
        // compete for one note and the strictly stronger one keeps it.
        const int k = NoteIndex(current.frequency);
        if (k < 28 || k > 127 || !(current.strength > state.strength[k]))
            continue;
        state.chainScore[k] = current.score;
        state.chainPeaks[k] = choice;
        state.strength[k] = current.strength;
        state.frequency[k] = current.frequency;
    }
}

void UpdateLeakyChainCounts(TrackerState& state)
{
    // A steady chain of 4 peaks drives the count towards 8; once the chain is gone, 8 fades to 4,
    // 2, 1 and 0.5. A second call in the same hop would fade it twice.
    for (int m = 0; m < TrackerState::kNotes; ++m)
        state.leakyChainCount[m] = static_cast<float>(state.chainPeaks[m].size()) + 0.5f * state.leakyChainCount[m];
}

CandidateSummary SummariseCandidates(const TrackerState& state, int lowest, int highest)
{
    TopTwo strong;
    for (int m = 0; m < TrackerState::kNotes; ++m)
        strong.Offer(state.frequency[m], state.strength[m]);
    CandidateSummary summary;
    summary.strongest = strong.first;
    summary.second = strong.second;
    if (summary.strongest.frequency > 0.0f)
        FindPartners(state, NoteIndex(summary.strongest.frequency), lowest, highest, summary.strongestPartners);
    if (summary.second.frequency > 0.0f)
        FindPartners(state, NoteIndex(summary.second.frequency), lowest, highest, summary.secondPartners);
    return summary;
}

float LevelIndicatorOf(const TrackerState& state)
{
    return 0.5f * *std::max_element(std::begin(state.chainScore), std::end(state.chainScore));
}
