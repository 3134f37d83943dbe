/*
 * Follows the most plausible sequence of note hypotheses from hop to hop. BuildCandidateMap
 * collects this hop's hypotheses with their explained energies, mixing earlier paths with the
 * notes and partners of the chain summary. StepPaths links each surviving candidate to its best
 * predecessor in the last hop and adds its weighted energy. ChooseAndRotate picks the winner and
 * shifts the path history, so it must run after StepPaths, which still needs the old history and
 * pathBase.
 */
#include "trackers/final/HypothesisSearch.h"

#include "core/DspHelpers.h"
#include "core/OndrelFrame.h"

#include <cmath>

namespace
{
constexpr float kSilenceScore = 0.1f;
constexpr int kRescoredLimit = 5;
constexpr double kShortWindowAboveHz = 110.0;
constexpr float kPartnerThreshold = 0.02f;
constexpr double kPairGain = 1.25;
constexpr double kOddRatioLimit = 0.2;
constexpr int kLowestNeighbour = 28;
constexpr double kNewNotePenalty = 3.0;
constexpr double kUnsettledPenalty = 2.0;
constexpr float kSameNoteDistance = 0.5f;

double Energy1(float note, const SpectrumView& spectrum)
{
    return ExplainedEnergy(&note, 1, spectrum);
}

int RoundedNote(float note)
{
    return static_cast<int>(std::floor(note + 0.5f));
}

// Integer part of the note's leaky chain count is not 0.
bool HasChainHistory(const TrackerState& state, float note)
{
    // Truncation makes 1 the threshold: a count of 0.9 is no history, 1.0 is.
    const int m = RoundedNote(note);
    return m >= 0 && m < TrackerState::kNotes && std::trunc(state.leakyChainCount[m]) != 0.0f;
}

bool IsNewAgainst(float note, const Hypothesis& previous)
{
    // Notes are compared after rounding: 59.6 and 60.4 are the same note, while 60.4 and 60.6 are
    // not. Against an empty hypothesis any note is new.
    for (float p : previous)
        if (RoundedNote(p) == RoundedNote(note))
            return false;
    return true;
}

bool IsSuspect(const Hypothesis& c, const SpectrumView& medium)
{
    for (float x : c)
        if (OddHarmonicRatio(x, medium) < kOddRatioLimit || !PassesNeighbourTest(x, medium))
            return true;
    return false;
}

void AddStrongNote(HypothesisMap& map, const CandidateSummary::Note& note, const HypothesisSpectra& spectra)
{
    const float pitch = FrequencyToNote(note.frequency);
    const SpectrumView& view = note.frequency > kShortWindowAboveHz ? spectra.shortWindow : spectra.medium;
    map.Set(Hypothesis{pitch}, static_cast<float>(Energy1(pitch, view)));
}

void AddPartnerPairs(HypothesisMap& map, const CandidateSummary::Note& strong, const CandidateSummary::Note* partners,
                     const SpectrumView& medium)
{
    // Partners come strongest first, so a weak first one rules out the second as well.
    if (!(strong.value > 0.0f) || !(partners[0].value > kPartnerThreshold))
        return;
    const float s = FrequencyToNote(strong.frequency);
    const float p1 = FrequencyToNote(partners[0].frequency);
    AddPairHypothesis(map, s, p1, medium);
    if (!(partners[1].value > kPartnerThreshold))
        return;
    const float p2 = FrequencyToNote(partners[1].frequency);
    AddPairHypothesis(map, s, p2, medium);
    AddPairHypothesis(map, p1, p2, medium);
}
} // namespace

double HypothesisEnergy(const Hypothesis& hypothesis, const SpectrumView& spectrum)
{
    return ExplainedEnergy(hypothesis.notes.data(), hypothesis.count, spectrum);
}

bool HypothesesCoverNotes(const PathMap& map, const Hypothesis& h)
{
    // An empty hypothesis counts as covered, even by an empty map.
    for (float x : h)
    {
        bool covered = false;
        for (const auto& entry : map)
            for (float y : entry.key)
                covered = covered || std::fabs(x - y) < kSameNoteDistance;
        if (!covered)
            return false;
    }
    return true;
}

void AddSingleHypothesis(HypothesisMap& map, float note, const SpectrumView& spectrum)
{
    const Hypothesis h{note};
    map.Set(h, static_cast<float>(HypothesisEnergy(h, spectrum)));
}

void AddPairHypothesis(HypothesisMap& map, float a, float b, const SpectrumView& spectrum)
{
    // The map tells hypotheses apart by sum, so 61 + 63 entered after 60 + 64 only replaces the
    // energy stored under the first pair.
    const Hypothesis h{a, b};
    map.Set(h, static_cast<float>(HypothesisEnergy(h, spectrum)));
}

void AddTripleHypothesis(HypothesisMap& map, float a, float b, float c, const SpectrumView& spectrum)
{
    const Hypothesis h{a, b, c};
    map.Set(h, static_cast<float>(HypothesisEnergy(h, spectrum)));
}

// Fails x when at least two of the three notes 7, 12 and 19 semitones to one side each explain
// more than x does, which is what the median exceeding own means. For x = 60 these are 53, 48, 41
// and 67, 72, 79. The lower side is tested from x = 47 up, where x - 19 reaches 28.
bool PassesNeighbourTest(float x, const SpectrumView& medium)
{
    const double own = Energy1(x, medium);
    if (x - 19.0f >= kLowestNeighbour &&
        Median3(static_cast<float>(Energy1(x - 7.0f, medium)), static_cast<float>(Energy1(x - 12.0f, medium)),
                static_cast<float>(Energy1(x - 19.0f, medium))) > own)
        return false;
    return !(Median3(static_cast<float>(Energy1(x + 7.0f, medium)), static_cast<float>(Energy1(x + 12.0f, medium)),
                     static_cast<float>(Energy1(x + 19.0f, medium))) > own);
}

bool PassesNeighbourTest(const Hypothesis& h, const SpectrumView& medium)
{
    for (float x : h)
        if (!PassesNeighbourTest(x, medium))
            return false;
    return true;
}

void BuildCandidateMap(const CandidateSummary& summary, const PathMap& lastHop, const HypothesisSpectra& spectra,
                       HypothesisMap& out)
{
    out.clear();
    // Silence goes in first, so the map is not empty even when nothing else qualifies.
    out.Set(Hypothesis{}, kSilenceScore);

    // The best path of at most one note goes on being judged.
    const PathMap::Entry* bestSingle = nullptr;
    for (const auto& entry : lastHop)
        if (entry.key.count <= 1 && entry.value.live &&
            (bestSingle == nullptr || entry.value.score > bestSingle->value.score))
            bestSingle = &entry;
    if (bestSingle != nullptr)
    {
        const double e = HypothesisEnergy(bestSingle->key, spectra.medium);
        // A path that explains nothing now is not entered; for the empty path, an energy of 0
        // would otherwise replace the silence score.
        if (e > 0.0)
            out.Set(bestSingle->key, static_cast<float>(e));
    }

    // So do the two leading paths (and any tied with the second).
    bool haveTop = false, haveSecond = false;
    float top = 0.0f, second = 0.0f;
    for (const auto& entry : lastHop)
    {
        if (!entry.value.live)
            continue;
        const float s = entry.value.score;
        // Scores -5, 0, -2 in this order leave top = 0 and second = -2. A score equal to the top
        // pushes the old top into second, so both tied paths pass the test below.
        if (!haveTop || s >= top)
        {
            if (haveTop)
            {
                second = top;
                haveSecond = true;
            }
            top = s;
            haveTop = true;
        }
        else if (!haveSecond || s > second)
        {
            second = s;
            haveSecond = true;
        }
    }
    for (const auto& entry : lastHop)
    {
        if (!entry.value.live || (haveSecond && entry.value.score < second))
            continue;
        const double e = HypothesisEnergy(entry.key, spectra.medium);
        if (e > 0.0)
            out.Set(entry.key, static_cast<float>(e));
        // The limit counts the whole map: with silence and the best single path already in, at
        // most three more keys fit.
        if (out.size() >= kRescoredLimit)
            break;
    }

    if (summary.strongest.value > 0.0f)
        AddStrongNote(out, summary.strongest, spectra);
    if (summary.second.value > 0.0f)
        AddStrongNote(out, summary.second, spectra);
    AddPartnerPairs(out, summary.strongest, summary.strongestPartners, spectra.medium);
    AddPartnerPairs(out, summary.second, summary.secondPartners, spectra.medium);
}

// One Viterbi step: each candidate keeps the predecessor that gives it the highest score. next
// must not be state.lastHop, because it is cleared before the last hop is read.
void StepPaths(const HypothesisMap& candidates, const TrackerState& state, const SpectrumView& medium, PathMap& next)
{
    next.clear();
    const PathMap& last = state.lastHop;
    for (const auto& candidate : candidates)
    {
        const Hypothesis& c = candidate.key;
        const double energy = candidate.value;
        const int n = c.count;

        const bool settled = HypothesesCoverNotes(state.twoHopsBack, c) && HypothesesCoverNotes(state.oneHopBack, c) &&
                             HypothesesCoverNotes(last, c);
        const double ageFactor = settled ? 1.0 : kUnsettledPenalty;

        // A pair with a note that has no chain history must explain clearly
        // more than that note alone.
        if (n >= 2)
        {
            const double pairEnergy = HypothesisEnergy(c, medium);
            bool dropped = false;
            for (int i = 0; i < 2 && !dropped; ++i)
            {
                const float note = c.notes[static_cast<size_t>(i)];
                // If the unproven note alone explains 0.4, the pair must reach 0.5 or it is
                // dropped.
                dropped = !HasChainHistory(state, note) && kPairGain * Energy1(note, medium) > pairEnergy;
            }
            if (dropped)
                continue;
        }
        const bool suspect = IsSuspect(c, medium);

        // Scores relative to state.pathBase; a path from a non-live entry
        // starts from a full score of 0.
        double best = -state.pathBase;
        bool bestLive = false;
        Hypothesis predecessor;
        for (const auto& p : last)
        {
            const Hypothesis& prev = p.key;
            if (std::abs(n - prev.count) > 1)
                continue;
            // A single note may drift by half a semitone per hop; a larger leap has to pass
            // through silence or a pair.
            if (n == 1 && prev.count == 1 && std::fabs(c.notes[0] - prev.notes[0]) > kSameNoteDistance)
                continue;
            if (n >= 2 && prev.Empty())
                continue;
            bool someNew = false;
            for (float x : c)
                someNew = someNew || IsNewAgainst(x, prev);
            // Chain history is asked of every note, except in a pair or larger set that brings no
            // new note.
            if (!(n >= 2 && !someNew))
            {
                bool history = true;
                for (float x : c)
                    history = history && HasChainHistory(state, x);
                if (!history)
                    continue;
            }
            // A suspect hypothesis may carry on but may not bring in a new note.
            if (someNew && suspect)
                continue;

            double weight = 1.0;
            // One note has exponent 0 and keeps its full energy. A pair has exponent 0.5: a new
            // note scales it by 0.58, an unsettled pair by 0.71, a settled one by 1. Silence skips
            // this, as 1 / n would divide by zero.
            if (n > 0)
                weight = 1.0 / std::pow(someNew ? kNewNotePenalty : ageFactor, 1.0 - 1.0 / n);
            const double gain = weight * energy;
            const double path = (p.value.live ? static_cast<double>(p.value.score) : -state.pathBase) + gain;
            if (path >= best)
            {
                best = path;
                bestLive = p.value.live || gain > 0.0;
                predecessor = prev;
            }
        }
        // Silence is entered even when no path reaches it, so the next hop has an entry to start
        // from.
        if (bestLive || n == 0)
            next.Set(c, PathEntry{predecessor, static_cast<float>(best), bestLive});
    }
}

Hypothesis ChooseAndRotate(PathMap& next, TrackerState& state)
{
    int chosen = -1;
    for (int i = 0; i < next.size(); ++i)
        if (chosen < 0 || next[i].value.score >= next[chosen].value.score)
            chosen = i;
    Hypothesis notes;
    if (chosen < 0 || !next[chosen].value.live)
    {
        next.clear();
        next.Set(Hypothesis{}, PathEntry{});
        state.pathBase = 0.0;
    }
    else
    {
        notes = next[chosen].key;
        const float offset = next[chosen].value.score;
        // Scores 3 and 5 over a base of 10 become -2 and 0 over 15; the full scores 13 and 15 are
        // unchanged.
        for (int i = 0; i < next.size(); ++i)
            next[i].value.score -= offset;
        state.pathBase += offset;
    }
    // The oldest map is overwritten first; in the reverse order all three would end up as copies
    // of next.
    state.twoHopsBack = state.oneHopBack;
    state.oneHopBack = state.lastHop;
    state.lastHop = next;
    return notes;
}
