/*
 * Follows a single line of notes from hop to hop through a ring of short hypothesis lists. Step
 * takes the best record of the newest list as seed, lets ExtendSeed score a few masks into the
 * next slot, and only then makes that slot the newest. PickResult reads the newest slot, so it
 * shows a hop's outcome once Step has run for it. Each score builds on its seed's score, which
 * carries evidence forward.
 */
#include "recognition/MonophonicFilter.h"

#include <cstring>

#include "recognition/HypothesisEvaluation.h"
#include "recognition/NonRealTimeFilter.h"
#include "recognition/SpectrumFrame.h"

namespace
{
// Best record of a list (the first of equal scores); null for an empty list.
const NoteHypothesis* BestOf(const MonoHypothesisList& list)
{
    const NoteHypothesis* best = nullptr;
    for (int i = 0; i < list.count; ++i)
        if (best == nullptr || list.records[i].score > best->score)
            best = &list.records[i];
    return best;
}
} // namespace

MonophonicFilter::MonophonicFilter()
{
    // The first Step needs a seed, and any slot may be read as one; the empty set with score 1
    // serves.
    for (MonoHypothesisList& list : listHistory)
    {
        list.Clear();
        NoteHypothesis* empty = list.Append();
        empty->score = 1.0;
    }
}

NoteMask MonophonicFilter::FadedNotes(const SpectrumFrame& frame, const float* riseRatio)
{
    NoteMask faded = 0;
    for (int n = SpectrumFrame::kFirstNote; n <= SpectrumFrame::kLastNote; ++n)
    {
        const float sum = frame.harmonicSum[n];
        const float above = n < SpectrumFrame::kLastNote ? frame.harmonicSum[n + 1] : 0.0f;
        const float below = frame.harmonicSum[n - 1];
        // A sum of 3 beside a neighbour of 7 fades, since 3 < 0.5 * 7.
        if (riseRatio[n] < kFadeRatio || sum < kNeighbourFactor * above || sum < kNeighbourFactor * below)
            faded |= NoteMaskBit(n);
    }
    return faded;
}

void MonophonicFilter::Step(SpectrumFrame& hopFrame, const float* riseRatio, bool belowGate)
{
    frame = &hopFrame;
    const int next = (writeIndex + 1) % kHistoryLists;
    MonoHypothesisList& list = listHistory[next];
    list.Clear();

    static const NoteHypothesis kNoSeed = {};
    // The seed refers into the previous slot, so it survives the clearing of the new one only
    // because the ring has more than one slot.
    const NoteHypothesis* best = BestOf(listHistory[writeIndex]);
    const NoteHypothesis& seed = best != nullptr ? *best : kNoSeed;

    ExtendSeed(list, seed, FadedNotes(hopFrame, riseRatio), belowGate);

    writeIndex = next;
    ++hopCounter;
}

void MonophonicFilter::ExtendSeed(MonoHypothesisList& list, const NoteHypothesis& seed, NoteMask faded, bool belowGate)
{
    const NoteMask s = seed.mask;
    // The empty set explains nothing and so keeps exactly the seed's score, which lets the line
    // end.
    EvaluateMonoHypothesis(list, hopCounter, s, 0, seed, *frame, belowGate, 0);
    EvaluateMonoHypothesis(list, hopCounter, s, s & ~faded, seed, *frame, belowGate, 0);
    if (belowGate || frame->candidates.empty())
        return;
    const int f = frame->candidates.front().note;
    if (ValidateNote(*frame, f, 0, 0))
        EvaluateMonoHypothesis(list, hopCounter, s, NoteMaskBit(f) & ~faded, seed, *frame, false, 0);
}

NoteMask MonophonicFilter::PickResult(uint8_t ages[92]) const
{
    const NoteHypothesis* best = BestOf(listHistory[writeIndex]);
    std::memset(ages + kNoteMaskLowestNote, 0, 64);
    if (best == nullptr)
        return 0;
    std::memcpy(ages + kNoteMaskLowestNote, best->age, 64);
    return best->mask;
}
