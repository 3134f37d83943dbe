/*
 * Walks the track once, run by run, pooling each run's notes in a temporary entry whose chord is
 * then written back.
 */
#include "tracks/model/RootAnnotator.h"

#include "tracks/model/Track.h"

bool RootAnnotator::Annotate(Track& track, bool)
{
    StringTuning standard;
    standard.SetStandard();
    const int n = track.entries.size();
    for (int runStart = 0; runStart < n;)
    {
        TrackEntry& head = *track.entries[runStart];
        int next = runStart;
        TrackEntry chord(TrackEntry::kBeat, 0, standard);
        // The head matches itself, so next moves on by at least one and the outer loop ends.
        for (; next < n && track.entries[next]->gripIndex == head.gripIndex; ++next)
            chord.notes.AddAll(*track.entries[next]);
        for (const TrackNote* note : head.notes)
            if (note != nullptr)
            {
                head.root = uint16_t(head.tuning.NoteAtPosition(*note) % 12);
                break;
            }
        chord.NameChord(true);
        // A beat's root is its beat number, which pinning matches tracks by, so beats are skipped.
        for (int p = runStart; p < next; ++p)
            if (track.entries[p]->kind != TrackEntry::kBeat)
            {
                track.entries[p]->root = chord.root;
                track.entries[p]->chordType = chord.chordType;
            }
        runStart = next;
    }
    return true;
}
