// Track::QuantisedCopy and Track::Quantise: the track onto sixteen steps per
// beat.
#include "tracks/model/Track.h"

#include <array>
#include <cmath>
#include <vector>

namespace
{
constexpr int kStepsPerBeat = 16;

void AddNoteCopies(TrackEntry& slot, const TrackEntry& source)
{
    for (const TrackNote* n : source.notes)
        if (n != nullptr)
            slot.notes.AddCopy(*n);
}

// The step of a note entry at time inside a beat of length starting at
// reference: 0 to 16 for entries in time order. A beat of length 0 has no
// steps to divide into: its notes go to step 0 (as does an entry earlier
// than its reference, which only an out-of-order track holds).
int QuantiserStep(int32_t time, int32_t reference, int length)
{
    if (length == 0)
        return 0;
    const float step = std::floor(float(time - reference) / float(length) * float(kStepsPerBeat) + 0.5f);
    return step < 0.f ? 0 : step >= float(kStepsPerBeat) ? kStepsPerBeat : int(step);
}

// Walks the source once and appends the quantised entries to out.
void QuantiseInto(const Track& source, juce::OwnedArray<TrackEntry>& out)
{
    const TrackEntry emptySlot(TrackEntry::kStep, 0, source.tuning);
    std::array<TrackEntry, kStepsPerBeat> slots;
    slots.fill(emptySlot);
    std::vector<const TrackEntry*> overflow;
    int32_t previousBeatTime = 0;
    const TrackEntry* reference = source.entries.isEmpty() ? nullptr : source.entries.getUnchecked(0);

    for (int i = 0; i < source.entries.size(); ++i)
    {
        const TrackEntry& e = *source.entries.getUnchecked(i);
        if (e.kind == TrackEntry::kNotes)
        {
            const int step = QuantiserStep(e.time, reference->time, source.BeatLength(i));
            if (step < kStepsPerBeat)
                AddNoteCopies(slots[size_t(step)], e);
            else
                overflow.push_back(&e);
        }
        else if (e.kind == TrackEntry::kBeat)
        {
            if (i != 0)
            {
                const float span = float(e.time - previousBeatTime);
                for (int j = 0; j < kStepsPerBeat; ++j)
                {
                    TrackEntry& slot = slots[size_t(j)];
                    slot.time = int32_t(std::floor(float(j) * 0.0625f * span + 0.5f)) + previousBeatTime;
                    slot.kind = slot.notes.isEmpty() ? TrackEntry::kStep : TrackEntry::kNotes;
                    out.add(new TrackEntry(slot));
                }
            }
            out.add(new TrackEntry(e));
            for (TrackEntry& slot : slots)
                slot = emptySlot;
            for (const TrackEntry* carried : overflow)
                AddNoteCopies(slots[0], *carried);
            overflow.clear();
            previousBeatTime = e.time;
            reference = &e;
        }
    }
}
} // namespace

Track::Ptr Track::QuantisedCopy() const
{
    Ptr copy(new Track(0));
    copy->tuning = tuning;
    copy->tempo = tempo;
    QuantiseInto(*this, copy->entries);
    return copy;
}

void Track::Quantise()
{
    juce::OwnedArray<TrackEntry> quantised;
    QuantiseInto(*this, quantised);
    entries.swapWith(quantised);
}
