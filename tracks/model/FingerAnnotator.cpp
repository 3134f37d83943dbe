/*
 * Searches for the cheapest chain of fingerings, one per grip segment, and copies the chosen
 * fingers into the notes. Annotate walks the solution from its start through the child links, and
 * FingerFor translates each note through that node's fingering. The gripIndex values must already
 * be set, because they delimit the segments both in the search and in the write-back.
 */
#include "tracks/model/FingerAnnotator.h"

#include "tracks/model/BestFirstSearch.h"
#include "tracks/model/FingerSearchState.h"
#include "tracks/model/GripSummaries.h"
#include "tracks/model/Track.h"
#include "tracks/model/TrackSegmentSearch.h"

namespace
{
bool AnyNoteFingered(const Track& track)
{
    for (const TrackEntry* e : track.entries)
        for (const TrackNote* note : e->notes)
            if (note != nullptr && note->finger >= 1 && note->finger <= Fingering::kFingers)
                return true;
    return false;
}

// The finger the fingering gives a note: its cell's finger, 0 when the note
// is open, outside the hand's window or the hand has no position.
uint8_t FingerFor(const Fingering& f, const TrackNote& note)
{
    // Cell 1 lies at the hand position: with the hand at 5, fret 7 is cell 3.
    const int cell = int(note.fret) - f.handPosition + 1;
    if (note.fret == 0 || f.handPosition == 0 || cell < 1 || cell >= Fingering::kCells ||
        note.string >= Fingering::kStrings)
        return 0;
    const uint8_t value = f.cells[note.string][cell];
    return value > Fingering::kFingers ? 0 : value;
}
} // namespace

bool FingerAnnotator::Annotate(Track& track, bool keepExisting)
{
    if (track.tuning.stringCount > Fingering::kStrings)
        return false;
    if (keepExisting && AnyNoteFingered(track))
        return true;

    const int n = track.entries.size();
    BestFirstSearch<FingerSearchState> search(track);
    if (!SearchTrackSegments(search, n))
        return false;
    const auto* node = search.GetSolutionStart();
    for (; node != nullptr; node = node->child)
    {
        // Skips nodes that end on no real entry, such as the goal, whose last is n + 1.
        const int last = node->state.last;
        if (last < 0 || last >= n)
            continue;
        const uint8_t segment = track.entries[last]->gripIndex;
        // Goes backwards by gripIndex and does not stop at the node's first.
        for (int p = last; p >= 0 && track.entries[p]->gripIndex == segment; --p)
            for (TrackNote* note : track.entries[p]->notes)
                if (note != nullptr)
                    note->finger = FingerFor(node->state.fingering, *note);
    }
    search.FreeSolution();
    BuildGripSummaries(track);
    return true;
}
