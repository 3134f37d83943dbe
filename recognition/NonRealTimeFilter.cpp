/*
 * Searches for the note set that best explains each hop by growing sets from those of the previous
 * hop. Search picks seeds with SelectSeeds, ExpandSeed derives masks from each, and Evaluate
 * attributes energy to a mask, drops notes that are too weak, scores the rest and stores one
 * record per mask. The new list is built in next and replaces hypotheses only at the end, because
 * the seeds point into the old list. Evaluate also serves the monophonic recogniser, with the
 * differences held in PolyRules and MonoRules.
 */
#include "recognition/NonRealTimeFilter.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

#include "recognition/TemporalTracking.h"

namespace
{
constexpr int kFirst = SpectrumFrame::kFirstNote;
constexpr int kLast = SpectrumFrame::kLastNote;
constexpr int kMaxNotes = 6;

// What differs between the polyphonic search's evaluation and the monophonic one.
struct PolyRules
{
    static constexpr bool kMono = false;
    // Largest ratio allowed between the strongest and the weakest note of a set before the weakest
    // is dropped. The polyphonic rule compares highest harmonics, the monophonic one sums of
    // harmonics.
    static constexpr float kExplainFactor = 6.0f;
};
struct MonoRules
{
    static constexpr bool kMono = true;
    static constexpr float kExplainFactor = 5.0f;
};

// Lists the notes in ascending order, six at most. A note's index here is also its row in the
// record's energy table.
int NotesOf(NoteMask mask, int* notes)
{
    int count = 0;
    for (; mask != 0 && count < kMaxNotes; mask = NoteMaskWithoutLowest(mask))
        notes[count++] = NoteMaskLowestNote(mask);
    return count;
}

// Scores mask c as a successor of seed s, whose mask is b. It calls itself in two cases: with a
// smaller set when a note is explained away, and with the same set when a note may have been
// struck again. Returns the stored record, or null when the list is full; the monophonic variant
// also returns null when an equal or better record of the mask exists.
template <typename Rules, int Capacity>
NoteHypothesis* Evaluate(BasicHypothesisList<Capacity>& list, const TemporalTracking* history, int32_t hopCounter,
                         NoteMask b, NoteMask c, const NoteHypothesis& s, SpectrumFrame& frame, bool noReattack,
                         int reattackNote, HypothesisScratch& scratch)
{
    // A full list refuses further hypotheses, including those whose mask is already stored.
    if (list.count >= Capacity)
        return nullptr;
    ++scratch.evaluations;

    // The record is built in the first free slot and joins the list only when count is raised, so
    // an abandoned one needs no cleanup and the next evaluation overwrites it.
    NoteHypothesis& record = list.records[list.count];
    InitHypothesis(record, hopCounter, b, c, 0.0, s.age);
    // Age 3 is below the limit of 9 used further down, so the note gets the attack template
    // instead of the decay template.
    if (reattackNote != 0)
        record.age[reattackNote - kFirst] = 3;

    // Energies, adjusted by the seed's templates: a sustained note can only decay.
    AttributeHarmonicEnergies(frame, c, scratch.tables);
    int notes[kMaxNotes];
    const int count = NotesOf(c, notes);
    float raw[kMaxNotes][SpectrumFrame::kHarmonics];
    for (int i = 0; i < count; ++i)
    {
        const int n = notes[i];
        float* row = scratch.tables.energy[n];
        // The energies before the template are kept, because the re-attack test compares them with
        // what the template left.
        std::memcpy(raw[i], row, sizeof(raw[i]));
        if (record.AgeOf(n) > 9)
            s.ApplyDecayTemplate(n, row);
        else
            s.ApplyAttackTemplate(n, row);
        for (int h = 1; h <= 11; ++h)
            record.energy[i][h - 1] = row[h];
    }

    // Explain away: a note far weaker than the strongest is left out.
    float hi = -1.0f;
    // With no notes, hi stays -1 and lo stays huge, so the test below fails and the empty set goes
    // on to be scored.
    float lo = FLT_MAX;
    int weakest = -1;
    for (int i = 0; i < count; ++i)
    {
        float peak = 0.0f;
        for (int h = 0; h < 11; ++h)
        {
            if (Rules::kMono)
                peak += record.energy[i][h];
            else
                peak = std::max(peak, record.energy[i][h]);
        }
        hi = std::max(hi, peak);
        if (peak < lo)
        {
            lo = peak;
            weakest = notes[i];
        }
    }
    // With factor 6, a strongest peak of 13 and a weakest of 2 drop the weakest, since 13 > 12.
    // The recursion ends because each step removes a note and a single note has hi equal to lo.
    // The re-attack mark is not passed on.
    if (hi > Rules::kExplainFactor * lo)
        return Evaluate<Rules>(list, history, hopCounter, b, c & ~NoteMaskBit(weakest), s, frame, noReattack, 0,
                               scratch);

    // Explained peak energy: each region once, with its best explanation.
    float R[SpectrumFrame::kRegionTable] = {};
    // Notes sharing a region do not add up there: explanations of 4 and 6 count as 6. No
    // explanation exceeds the capped amplitude, the spectrum or the energy attributed to the note.
    for (int i = 0; i < count; ++i)
    {
        const int n = notes[i];
        for (int h = 1; h <= 11; ++h)
        {
            const int bin = frame.harmonicBin[n][h];
            // Bin 0 marks a harmonic beyond the spectrum, and the higher ones lie beyond it too.
            if (bin == 0)
                break;
            if (frame.masked[bin] > 0.0f)
                continue;
            float& level = R[frame.regionOfBin[bin]];
            level = std::max(level,
                             std::min(std::min(frame.cappedAmp[n][h], frame.sharpened[bin]), record.energy[i][h - 1]));
        }
    }
    float sum = 0.0f;
    for (float level : R)
        sum += level;
    float t = frame.peakTotal;
    if (!(t > 0.0f))
        t = 0.01f;
    // The monophonic score adds the explained energy itself, the polyphonic one its share: 6
    // explained of 8 on a seed score of 1 gives 1.75. With a total near zero the seed's score
    // stands alone.
    if (Rules::kMono)
        record.score = t > 0.00001f ? static_cast<double>(sum) + s.score : s.score;
    else
        record.score = static_cast<double>(t > 0.00001f ? sum / t : 0.0f) + s.score;

    // Keep one record per mask, the better one.
    NoteHypothesis* stored = nullptr;
    // Different seeds can lead to the same mask. On equal scores the earlier record stays, and a
    // record that does not win skips the re-attack step.
    for (int i = 0; i < list.count; ++i)
        if (list.records[i].mask == c)
        {
            stored = &list.records[i];
            break;
        }
    if (stored != nullptr)
    {
        if (!(record.score > stored->score))
            return Rules::kMono ? nullptr : stored;
        *stored = record;
    }
    else
    {
        stored = &record;
        ++list.count;
    }

    // Re-attack: a note whose observed energy the decay template cut away may
    // have been struck again; score the set once more with it as a new note.
    if (reattackNote != 0 || noReattack)
        return stored;
    int youngest = 0;
    for (int i = 0; i < count; ++i)
    {
        const uint8_t age = stored->AgeOf(notes[i]);
        if (age != 0 && (youngest == 0 || age < stored->AgeOf(youngest)))
            youngest = notes[i];
    }
    // A note absent from the seed has age 1 in its first hop, and a set containing such a note is
    // not tested for re-attacks.
    if (youngest == 0 || stored->AgeOf(youngest) < 2 || c == 0)
        return stored;
    // For observed energy 10, a single polyphonic note qualifies when the template left less than
    // 7, other sets when it left less than 5.
    const float B = (!Rules::kMono && count == 1) ? 0.7f : 0.5f;
    // Sums first: the evaluations below reuse the scratch tables.
    float X[kMaxNotes], Y[kMaxNotes];
    for (int i = 0; i < count; ++i)
    {
        X[i] = Y[i] = 0.0f;
        for (int h = 1; h <= 11; ++h)
            if (scratch.tables.ownedBins[notes[i]][h] != 0)
            {
                X[i] += scratch.tables.energy[notes[i]][h];
                Y[i] += raw[i][h];
            }
    }
    for (int i = 0; i < count; ++i)
    {
        const int n = notes[i];
        if (!(Y[i] * B > X[i]))
            continue;
        // The monophonic caller passes a null history, so kMono has to be tested before the
        // pointer is used.
        if (!Rules::kMono && !HasRecentOnset(*history, n))
            continue;
        if (!ValidateNote(frame, n, c & ~NoteMaskBit(n), Rules::kMono ? 0 : 1))
            continue;
        Evaluate<Rules>(list, history, hopCounter, b, c, s, frame, false, n, scratch);
    }
    // A better re-evaluation replaces the record of the same mask in place.
    return stored;
}
} // namespace

void InitHypothesis(NoteHypothesis& record, int32_t hopCounter, NoteMask previousMask, NoteMask mask, double score,
                    const uint8_t* seedAges)
{
    // The energy rows are not touched here; Evaluate fills one row per note of the set.
    record.createdAtHop = hopCounter;
    record.previousMask = previousMask;
    record.mask = mask;
    record.score = score;
    std::memset(record.age, 0, sizeof(record.age));
    if (seedAges == nullptr)
        return;
    // Ages stop at 255 instead of wrapping to 0, which would make an old note look absent.
    auto next = [&](int note) { return static_cast<uint8_t>(std::min<int>(seedAges[note - kFirst], 254) + 1); };
    // Moving from note 40 at age 12 to note 41 gives note 41 age 13, where the general rule would
    // restart it at 1.
    if (NoteMaskCount(previousMask) == 1 && NoteMaskCount(mask) == 1 &&
        (mask == (previousMask << 1) || mask == (previousMask >> 1)))
    {
        // A slide continues the line of the old note.
        record.age[NoteMaskLowestNote(mask) - kFirst] = next(NoteMaskLowestNote(previousMask));
        return;
    }
    for (NoteMask rest = mask; rest != 0; rest = NoteMaskWithoutLowest(rest))
    {
        const int n = NoteMaskLowestNote(rest);
        record.age[n - kFirst] = next(n);
    }
}

void EvaluateHypothesis(HypothesisList& list, const TemporalTracking* history, int32_t hopCounter,
                        NoteMask previousMask, NoteMask mask, const NoteHypothesis& seed, SpectrumFrame& frame,
                        int reattackNote, HypothesisScratch& scratch)
{
    Evaluate<PolyRules>(list, history, hopCounter, previousMask, mask, seed, frame, false, reattackNote, scratch);
}

NoteHypothesis* EvaluateMonoHypothesis(MonoHypothesisList& list, int32_t hopCounter, NoteMask previousMask,
                                       NoteMask mask, const NoteHypothesis& seed, SpectrumFrame& frame, bool noReattack,
                                       int reattackNote)
{
    HypothesisScratch scratch;
    return Evaluate<MonoRules>(list, nullptr, hopCounter, previousMask, mask, seed, frame, noReattack, reattackNote,
                               scratch);
}

bool IsOnsetAtLag(const TemporalTracking& history, int note, int lag)
{
    // Index 0 is the latest of the four values. Steps of 1.02 pass the single ratios but reach
    // only 1.06 over three hops and fail the 1.1 test; steps of 1.04 reach 1.12 and pass.
    float x[4], y[4];
    for (int j = 0; j < 4; ++j)
    {
        x[j] = history.rootSum.Get(note, lag + j);
        y[j] = history.compressedSum.Get(note, lag + j);
    }
    return x[0] / x[3] > 1.1f && x[0] / x[1] > 1.01f && x[1] / x[2] > 1.01f && x[2] / x[3] > 1.01f &&
           y[0] / y[1] > 1.01f && y[1] / y[2] > 1.01f && y[2] / y[3] > 1.01f;
}

bool HasRecentOnset(const TemporalTracking& history, int note)
{
    // Each test reads three hops further back, so the history is read up to lag 16.
    for (int lag = 0; lag <= 13; ++lag)
        if (IsOnsetAtLag(history, note, lag))
            return true;
    return false;
}

NonRealTimeFilter::NonRealTimeFilter(TemporalTracking* historyIn, const StringTuning& tuningIn)
    : history(historyIn), tuning(tuningIn)
{
    Reset();
}

void NonRealTimeFilter::Reset()
{
    // Search can only grow sets from existing records, so an empty list would stay empty; one
    // empty set has to be there to start from.
    hypotheses.Clear();
    NoteHypothesis* empty = hypotheses.Append();
    empty->score = 1.0;
    hopCounter = 0;
    frame = nullptr;
}

NoteMask NonRealTimeFilter::FadedNotes(const SpectrumFrame& frame, const float* riseRatio)
{
    NoteMask faded = 0;
    for (int n = kFirst; n <= kLast; ++n)
    {
        const float sum = frame.harmonicSum[n];
        const float upper = n < kLast ? frame.harmonicSum[n + 1] : 0.0f;
        const float lower = frame.harmonicSum[n - 1];
        // A sum of 4 beside a neighbour of 9 fades, since 4 < 4.5.
        if (riseRatio[n] < 0.3f || sum < upper / kPeakFactor || sum < lower / kPeakFactor)
            faded |= NoteMaskBit(n);
    }
    return faded;
}

// The returned pointers lead into old, whose scores are changed in place, so old must stay
// unmodified while the seeds are in use.
int NonRealTimeFilter::SelectSeeds(HypothesisList& old, SpectrumFrame& frame, int ageLimit,
                                   NoteHypothesis* seeds[kMaxSeeds])
{
    NoteHypothesis* valid[HypothesisList::kCapacity];
    int count = 0;
    for (int i = 0; i < old.count && i < HypothesisList::kCapacity; ++i)
        if (old.records[i].IsStillValid(frame, ageLimit))
            valid[count++] = &old.records[i];
    // Stable, so equal scores keep their list order; an insertion sort of at
    // most 25 pointers needs no scratch memory.
    for (int i = 1; i < count; ++i)
        for (int j = i; j > 0 && valid[j - 1]->score < valid[j]->score; --j)
            std::swap(valid[j - 1], valid[j]);
    count = std::min(count, kMaxSeeds);
    if (count == 0)
        return 0;
    // The smallest score is taken after the cut to six. Subtracting the same amount from all keeps
    // their order and gaps while older evidence loses weight: 2.0 and 1.6 become 1.2 and 0.8.
    const float m = static_cast<float>(valid[count - 1]->score);
    for (int i = 0; i < count; ++i)
    {
        seeds[i] = valid[i];
        if (m > 0.0f)
            seeds[i]->score -= 0.5 * static_cast<double>(m);
    }
    return count;
}

void NonRealTimeFilter::ExpandSeed(HypothesisList& list, const NoteHypothesis& seed, NoteMask faded,
                                   const NoteScore* extension, int extensionCount, int maxNotes, float recentChange)
{
    SpectrumFrame& f = *frame;
    const NoteMask d = seed.mask;
    auto evaluate = [&](NoteMask mask) { EvaluateHypothesis(list, history, hopCounter, d, mask, seed, f, 0, scratch); };

    // Drop all.
    evaluate(0);

    // Keep the notes that did not fade.
    const NoteMask kept = d & ~faded;
    // Playability matters only for two or more notes; an empty set or a single note is scored
    // without asking.
    if (NoteMaskCount(kept) <= 1 || tuning.IsPlayable(kept))
        evaluate(kept);

    const int seedNotes = NoteMaskCount(d);
    // Slide a single note by a semitone onto the hop's leading note.
    if (seedNotes == 1)
    {
        const int x = NoteMaskLowestNote(d);
        const int lead = f.candidates.empty() ? 0 : f.candidates.front().note;
        // The leading note and firstValidNote are 0 when there is none, which no target in range
        // can equal.
        for (int target : {x + 1, x - 1})
        {
            if (target < kFirst || target > kLast || NoteMaskHas(faded, target))
                continue;
            if (target == f.firstValidNote || target == lead)
                evaluate(NoteMaskBit(target));
        }
    }

    // Extend by one candidate.
    if (seedNotes >= maxNotes)
        return;
    for (int i = 0; i < extensionCount; ++i)
    {
        const int c = extension[i].note;
        if (NoteMaskHas(d, c))
            continue;
        const bool adjacent = seedNotes == 1 && (NoteMaskBit(c) == (d << 1) || NoteMaskBit(c) == (d >> 1));
        // The change needed shrinks as the set grows: more than 0.001 to join one note, more than
        // 0.0005 to join three. A semitone step from a single note is exempt.
        if (!adjacent && recentChange <= 0.002f / static_cast<float>(seedNotes + 1))
            continue;
        if (NoteMaskHas(faded, c))
            continue;
        // Playability and validation are tested on the set before semitone neighbours leave it:
        // with nothing fading, seed {40, 47} and candidate 48 are tested as three notes but scored
        // as {40, 48}.
        const NoteMask B = (d | NoteMaskBit(c)) & ~faded;
        if (NoteMaskCount(B) > 1 && !tuning.IsPlayable(B))
            continue;
        if (!ValidateNote(f, c, B & ~NoteMaskBit(c), 0))
            continue;
        // A new note replaces a neighbour one semitone away.
        evaluate(B & ~NoteMaskBit(c - 1) & ~NoteMaskBit(c + 1));
    }
}

void NonRealTimeFilter::Search(SpectrumFrame& hopFrame, const NoteScore* extension, int extensionCount,
                               const float* riseRatio, int maxNotes, float recentChange)
{
    frame = &hopFrame;
    next.Clear();
    scratch.evaluations = 0;

    NoteHypothesis* seeds[kMaxSeeds];
    const int seedCount = SelectSeeds(hypotheses, hopFrame, kSeedAgeLimit, seeds);
    const NoteMask faded = FadedNotes(hopFrame, riseRatio);
    for (int i = 0; i < seedCount; ++i)
        ExpandSeed(next, *seeds[i], faded, extension, extensionCount, maxNotes, recentChange);

    // Copying has to wait until every seed is expanded. The counter moves afterwards, so all
    // records of this search carry the same hop number.
    hypotheses = next;
    ++hopCounter;
    lastEvaluations = scratch.evaluations;
}

void NonRealTimeFilter::RestrictHypotheses(NoteMask keep)
{
    for (int i = 0; i < hypotheses.count; ++i)
    {
        NoteHypothesis& h = hypotheses.records[i];
        const NoteMask kept = h.mask & keep;
        if (kept == h.mask)
            continue;
        // Energy rows follow the notes in ascending order: move the kept ones up.
        float rows[kMaxNotes][11] = {};
        // If 40, 45 and 50 lose 45, the row of 50 moves from index 2 to 1 and index 2 becomes
        // zero. Scores stay as they are, and two records may end up with the same mask.
        int row = 0, index = 0;
        for (NoteMask rest = h.mask; rest != 0 && index < kMaxNotes; rest = NoteMaskWithoutLowest(rest), ++index)
        {
            const int n = NoteMaskLowestNote(rest);
            if (NoteMaskHas(kept, n))
                std::memcpy(rows[row++], h.energy[index], sizeof(rows[0]));
            else
                h.age[n - kFirst] = 0;
        }
        std::memcpy(h.energy, rows, sizeof(rows));
        h.mask = kept;
    }
}
