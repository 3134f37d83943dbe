/*
 * Turns the peak lists of a hop into per-note tables and then into at most one sounding note.
 * ScanCandidateNotes fits a harmonic chain for each candidate note in up to three windows and
 * files the winner under the note its refined frequency rounds to. DecideNote takes the strongest
 * row and tests its peak count and its share of the spectrum's energy. The tables in the shared
 * state must be cleared before a scan, because a row is replaced only by a stronger chain.
 */
#include "trackers/final/FinalTrackerCandidates.h"

#include "core/OndrelFrame.h"
#include "trackers/base/DFTModule.h"

#include <cmath>

namespace
{
// Starting score of the anchor. It keeps a chain's running score above 0, the mark for no score,
// even when a weak link lowers it a little, and it is subtracted again from the final score.
constexpr float kAnchorScore = 100.0f;
constexpr double kStepTolerance = 0.97; // a link lies within (k - 0.03) f0 - 1 Hz .. (k + 0.03) f0 + 1 Hz
constexpr int kMaxStep = 3;
constexpr double kMinFrequency = 20.0;
constexpr double kRefineRatio = 1.02;
constexpr int kFirstRefinePeaks = 107;
constexpr int kSecondRefinePeaks = 105;
constexpr int kShortWindowFrom = 41; // lower candidates try the medium and long windows only
constexpr int kLowestTableNote = 28;
constexpr int kHighestTableNote = 127;
constexpr double kEnergyTopHz = 3000.0;
constexpr int kMaxHarmonics = 11;
constexpr int kMaxSetNotes = 6;
constexpr double kPeakCountHz = 1500.0;
constexpr double kLeastExplained = 0.25;

int RoundNote(double note)
{
    return static_cast<int>(std::floor(note + 0.5));
}

bool LinkFits(double d, double f0)
{
    // With f0 = 100 Hz the accepted gaps are 96 to 104, 196 to 204 and 296 to 304 Hz, ends
    // excluded. Up to two harmonics in a row may therefore be missing, including the fundamental
    // itself, since the first gap is measured from the anchor at 0 Hz.
    for (int k = 1; k <= kMaxStep; ++k)
        if (d + 1.0 > (k - 1 + kStepTolerance) * f0 && d - 1.0 < (k + 1 - kStepTolerance) * f0)
            return true;
    return false;
}

bool ByFrequency(const SpectralPeak& a, const SpectralPeak& b)
{
    return a.frequency < b.frequency;
}

bool ByHeight(const SpectralPeak& a, const SpectralPeak& b)
{
    return a.magnitude > b.magnitude;
}

// Weighted mean note of the chain's implied fundamentals (weights: levels
// above the floor) over its first `limit` peaks; with reference > 0 only
// those within 2 % of it. 0 when no weight is above 0.
double RefineFundamental(const DFTModule& frontEnd, const OneNoteChain& chain, int limit, float divisor,
                         double reference)
{
    double weighted = 0.0, weights = 0.0;
    const int n = std::min(chain.size(), limit);
    for (int i = 0; i < n; ++i)
    {
        const SpectralPeak& p = chain[i];
        // The harmonic number is the nearest whole multiple of divisor: with divisor 100 a peak at
        // 303 Hz is number 3 and implies a fundamental of 101 Hz. A peak below half the divisor
        // rounds to 0 and is skipped, which also avoids dividing by 0.
        const int k = static_cast<int>(std::floor(p.frequency / divisor + 0.5f));
        if (k <= 0)
            continue;
        const float g = p.frequency / static_cast<float>(k);
        // Larger over smaller makes the test the same in both directions. Against a reference of
        // 100 Hz, an implied 101 Hz stays and 103 Hz is dropped.
        if (reference > 0.0 && !(std::max<double>(g, reference) / std::min<double>(g, reference) < kRefineRatio))
            continue;
        const double w = frontEnd.LevelAboveFloor(p.magnitude);
        // Averaging is done on the note scale, so deviations count by musical interval and not by
        // Hz.
        weighted += static_cast<double>(static_cast<float>(w) * FrequencyToNote(g));
        weights += w;
    }
    return weights > 0.0 ? NoteToFrequency(weighted / weights) : 0.0;
}
} // namespace

ChainFit FitHarmonicChain(const DFTModule& frontEnd, const ChainSource& source, float f0, OneNoteChain& chain)
{
    chain.clear();
    const CandidatePeakList& peaks = *source.peaks;
    const int n = peaks.size();
    int predecessor[CandidatePeakList::kCapacity];
    float score[CandidatePeakList::kCapacity]; // 0: no score
    for (int i = 0; i < n; ++i)
    {
        predecessor[i] = -1;
        score[i] = 0.0f;
    }
    if (n == 0)
        return {};
    // The list is in ascending frequency, so index 0 is the anchor. It alone starts with a score,
    // so each scored peak leads back to it through its predecessors.
    score[0] = kAnchorScore;

    for (int i = 1; i < n; ++i)
    {
        int best = -1;
        for (int j = 0; j < i; ++j)
        {
            const double d = static_cast<double>(peaks[i].frequency) - peaks[j].frequency;
            // The best-scored earlier peak in reach wins, and on equal scores the lower one stays
            // because the comparison is strict.
            if (score[j] > 0.0f && (best < 0 || score[j] > score[best]) && LinkFits(d, f0))
                best = j;
        }
        if (best < 0)
            continue;
        const double d = static_cast<double>(peaks[i].frequency) - peaks[best].frequency;
        const double midpoint = peaks[best].frequency + d / 2.0;
        const double level = frontEnd.LevelAboveFloor(peaks[i].magnitude);
        // The valley halfway back is the price of a link. A peak of level 30 over a valley of 10
        // adds 20, but a link that jumps over a harmonic of level 28 at its midpoint adds only 2,
        // so skipping real peaks rarely pays.
        const double valley =
            frontEnd.LevelAboveFloor(InterpolateBins(source.spectrum, BinOfFrequency(midpoint, source.sampleRate)));
        score[i] = static_cast<float>(level + score[best] - valley);
        predecessor[i] = best;
    }

    int top = -1;
    // The chain ends at its highest running score, not at its last peak, so a tail that only
    // lowers the score is cut off. A score of 100 or less means that no link gained anything and
    // the chain stays empty.
    for (int i = 0; i < n; ++i)
        if (score[i] > kAnchorScore && (top < 0 || score[i] > score[top]))
            top = i;
    ChainFit fit;
    fit.score = top >= 0 ? score[top] - kAnchorScore : 0.0f;
    // Index 0 ends the walk, which keeps the anchor out of the chain; with top at -1 the loop does
    // not run.
    for (int i = top; i > 0; i = predecessor[i])
        chain.push_back(peaks[i]);
    // The refinement takes the first peaks up to its limit, so this order makes it prefer the low
    // harmonics.
    std::sort(chain.begin(), chain.end(), ByFrequency);

    double c = RefineFundamental(frontEnd, chain, kFirstRefinePeaks, f0, 0.0);
    if (c > kMinFrequency)
    {
        // The second pass renumbers the peaks with the better divisor and drops outliers. With a
        // true spacing of 103 Hz and a candidate of 100 Hz, the 20th harmonic at 2060 Hz is first
        // taken for number 21, while a divisor near 103 gives 20. If no peak survives, the first
        // result stays.
        const double second =
            RefineFundamental(frontEnd, chain, kSecondRefinePeaks, static_cast<float>(c), static_cast<float>(c));
        if (second > 0.0)
            c = second;
    }
    fit.frequency = static_cast<float>(c);
    if (c > kMinFrequency)
    {
        double roots = 0.0;
        for (const SpectralPeak& p : chain)
            roots += std::sqrt(static_cast<double>(std::max(p.magnitude, 0.0f)));
        // The factor sqrt(c) settles octave doubts: peaks at 220 and 440 Hz also fit a 110 Hz
        // chain, but as a 220 Hz chain they are about 1.41 times as strong.
        fit.strength = static_cast<float>(roots * std::sqrt(c));
    }
    std::sort(chain.begin(), chain.end(), ByHeight);
    return fit;
}

double NoteSetEnergy(const float* notes, int count, const float* spectrum, const PeakRegionMap& regions,
                     double sampleRate)
{
    if (count > kMaxSetNotes || count <= 0)
        return 0.0;
    float energy[kOneNoteRegions] = {};
    for (int n = 0; n < count; ++n)
    {
        const float f = static_cast<float>(NoteToFrequency(RoundNote(notes[n])));
        // At 110 Hz the quotient rounds to 27 and is cut to 11; at 440 Hz it gives 7.
        const int harmonics = std::min(static_cast<int>(std::floor(kEnergyTopHz / f + 0.5)), kMaxHarmonics);
        for (int h = 1; h <= harmonics; ++h)
        {
            const double x = BinOfFrequency(static_cast<double>(h) * f, sampleRate);
            const long b = static_cast<long>(std::floor(x + 0.5));
            if (b < 0 || b >= kOneNoteBins)
                break;
            const int r = regions[static_cast<size_t>(b)];
            if (r < 0 || r >= kOneNoteRegions)
                break;
            // Taking the maximum lets a region count once, however many harmonics or notes fall in
            // it: readings of 9 and 4 in one region add 3 to the sum, not 5.
            energy[r] = std::max(energy[r], InterpolateBins(spectrum, x));
        }
    }
    double sum = 0.0;
    for (float e : energy)
        sum += std::sqrt(static_cast<double>(e));
    return sum;
}

void ScanCandidateNotes(const DFTModule& frontEnd, const CandidateSpectra& spectra, int lowest, int highest, float gate,
                        FinalTrackerState& state)
{
    const ChainSource medium{&spectra.lists->medium, spectra.mediumSpectrum, spectra.sampleRate};
    const ChainSource longWindow{&spectra.lists->longWindow, spectra.longSpectrum, spectra.sampleRate};
    const ChainSource shortWindow{&spectra.lists->shortWindow, spectra.shortSpectrum, spectra.sampleRate};
    OneNoteChain trial, choice;
    for (int note = lowest; note <= highest; ++note)
    {
        const auto f0 = static_cast<float>(NoteToFrequency(note));
        ChainFit current = FitHarmonicChain(frontEnd, medium, f0, choice);
        ChainFit other = FitHarmonicChain(frontEnd, longWindow, f0, trial);
        // An empty list scores 0 and so can never displace the medium chain; ties keep the earlier
        // window as well.
        if (other.score > current.score)
        {
            current = other;
            choice = trial;
        }
        if (note >= kShortWindowFrom)
        {
            other = FitHarmonicChain(frontEnd, shortWindow, f0, trial);
            if (other.score > current.score)
            {
                current = other;
                choice = trial;
            }
        }
        // The gate looks at the score, while rows are contested by strength. With a gate of 0 even
        // an empty chain gets past here, but its strength of 0 fails the comparison below.
        if (current.score < gate)
            continue;
        // The row follows the refined frequency, not the candidate, so neighbouring candidates can
        // meet in one row.
        const int k = RoundNote(FrequencyToNote(current.frequency));
        if (k < kLowestTableNote || k > kHighestTableNote || !(current.strength > state.strength[k]))
            continue;
        state.chainScore[k] = current.score;
        state.chainPeaks[k] = choice;
        state.strength[k] = current.strength;
        state.frequency[k] = current.frequency;
    }
}

NoteDecision DecideNote(const float* mediumSpectrum, const PeakRegionMap& mediumRegions, double regionTotal,
                        double sampleRate, FinalTrackerState& state)
{
    NoteDecision decision;
    int strongest = -1;
    float largest = 0.0f;
    for (int m = 0; m < FinalTrackerState::kNotes; ++m)
        if (state.strength[m] > largest)
        {
            largest = state.strength[m];
            strongest = m;
        }
    const float t = strongest >= 0 ? state.frequency[strongest] : 0.0f;
    // The scan filed the row under this same rounding, so for a filled table the result is the
    // row's own index.
    const int note = std::clamp(RoundNote(FrequencyToNote(t)), 0, FinalTrackerState::kNotes - 1);
    decision.strongest = note;
    decision.level = note > 0 ? state.chainScore[note] : 0.0f;
    state.levelIndicator.store(decision.level, std::memory_order_relaxed);

    if (note >= 1 && state.strength[note] > 0.0f)
    {
        // At 82.4 Hz this gives 18, cut to 4, so at least five chain peaks are required; at 440 Hz
        // it gives 3, so four are required.
        int needed = static_cast<int>(std::floor(kPeakCountHz / NoteToFrequency(note) + 0.5));
        if (needed < 3)
            needed = 2;
        needed = std::min(needed, 4);
        if (state.chainPeaks[note].size() > needed)
        {
            const float set[1] = {static_cast<float>(note)};
            // The divisor must be above 0, which RegionEnergyTotal ensures. With too few peaks
            // this step is skipped and the share stays 0.
            decision.explained = NoteSetEnergy(set, 1, mediumSpectrum, mediumRegions, sampleRate) / regionTotal;
            decision.sounds = decision.explained >= kLeastExplained;
        }
    }
    return decision;
}
