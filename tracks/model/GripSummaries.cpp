/*
 * Condenses each run of equal gripIndex into one entry holding the notes of the whole run. Runs
 * are found by comparing neighbours, so a number that returns later in the track starts a new run:
 * 0 0 1 1 0 makes three.
 */
#include "tracks/model/GripSummaries.h"

#include "tracks/model/Track.h"

void BuildGripSummaries(Track& track)
{
    // Emptied first, so a repeated call replaces the summaries instead of appending to them.
    track.gripSummaries.clear(true);
    const int n = track.entries.size();
    for (int runStart = 0; runStart < n;)
    {
        const TrackEntry& head = *track.entries[runStart];
        TrackNoteList collected;
        collected.AddAll(head);
        int next = runStart + 1;
        for (; next < n && track.entries[next]->gripIndex == head.gripIndex; ++next)
            for (const TrackNote* note : track.entries[next]->notes)
                if (note != nullptr && !collected.Contains(note->string, note->fret))
                    collected.AddCopy(*note);
        if (!collected.isEmpty())
        {
            // Time and chord codes come from the run's head alone; later entries contribute only
            // notes.
            auto* summary = new TrackEntry(TrackEntry::kGripSummary, head.time, head.tuning);
            summary->fraction = head.fraction;
            summary->strumCode = head.strumCode;
            summary->root = head.root;
            summary->chordType = head.chordType;
            summary->gripIndex = head.gripIndex;
            summary->spareA = head.spareA;
            summary->spareB = head.spareB;
            summary->spareC = head.spareC;
            summary->notes = collected;
            track.gripSummaries.add(summary);
        }
        runStart = next;
    }
}
