/*
 * Builds entries and edits their notes one string or one sounding pitch at a time, with the tuning
 * turning string and fret into pitch.
 */
#include "tracks/model/TrackEntry.h"

TrackEntry::TrackEntry()
{
    tuning.SetStandard();
}

TrackEntry::TrackEntry(uint32_t k, int32_t t, const StringTuning& withTuning) : kind(k), time(t), tuning(withTuning)
{
}

bool TrackEntry::AddNote(uint8_t string, uint8_t fret)
{
    for (const TrackNote* n : notes)
        if (n != nullptr && n->string == string)
            return false;
    notes.AddCopy(TrackNote(string, fret));
    return true;
}

bool TrackEntry::RemovePitch(uint8_t pitch)
{
    bool removed = false;
    // Runs from the back, so a removal shifts only slots already visited.
    for (int i = notes.size(); --i >= 0;)
    {
        const TrackNote* n = notes[i];
        if (n != nullptr && tuning.NoteAtPosition(*n) == pitch)
        {
            notes.Remove(i, true);
            removed = true;
        }
    }
    return removed;
}
