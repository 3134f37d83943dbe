/*
 * Stores the notes of an entry in an owning array and answers questions about them. Copying a
 * whole list goes through AddCopiesOf, which duplicates each note and keeps empty slots, so a copy
 * has the same size and indexes as its source. Sizes count empty slots too, which matters wherever
 * two counts are compared.
 */
#include "tracks/model/TrackNoteList.h"

#include "tracks/model/TrackEntry.h"

#include <algorithm>

namespace
{
constexpr int kHighestListString = 6;
constexpr uint8_t kNoFret = 255;
} // namespace

TrackNoteList::TrackNoteList(const TrackNoteList& other)
{
    AddCopiesOf(other, 0, -1);
}

TrackNoteList& TrackNoteList::operator=(const TrackNoteList& other)
{
    // Without this test, Clear would delete the very notes about to be copied.
    if (this != &other)
    {
        Clear();
        AddCopiesOf(other, 0, -1);
    }
    return *this;
}

int TrackNoteList::AddCopy(const TrackNote& note)
{
    // The array takes ownership of the new note, so the caller keeps its own.
    notes.add(new TrackNote(note));
    return notes.size() - 1;
}

bool TrackNoteList::AddIfStringFree(const TrackNote& note)
{
    if (note.string > kHighestListString)
        return false;
    for (const TrackNote* n : notes)
        if (n != nullptr && n->string == note.string)
            return false;
    AddCopy(note);
    return true;
}

void TrackNoteList::AddAll(const TrackEntry& entry)
{
    AddCopiesOf(entry.notes, 0, -1);
}

void TrackNoteList::AddCopiesOf(const TrackNoteList& other, int start, int count)
{
    start = std::max(0, start);
    // With 5 notes, start 3 and count 4, two are available and two are copied; a start past the
    // end copies nothing.
    const int available = std::max(0, other.size() - start);
    const int n = count < 0 ? available : std::min(count, available);
    notes.ensureStorageAllocated(notes.size() + n);
    // The end is fixed before anything is added, so a list can be appended to itself without
    // running on into its own copies.
    for (int i = start; i < start + n; ++i)
    {
        const TrackNote* source = other.notes.getUnchecked(i);
        notes.add(source != nullptr ? new TrackNote(*source) : nullptr);
    }
}

void TrackNoteList::Clear()
{
    notes.clear(true);
}

void TrackNoteList::RemoveRange(int start, int count, bool deleteNotes)
{
    notes.removeRange(start, count, deleteNotes);
}

void TrackNoteList::Remove(int index, bool deleteNote)
{
    notes.remove(index, deleteNote);
}

void TrackNoteList::RemoveObject(const TrackNote* note)
{
    notes.removeObject(note, true);
}

bool TrackNoteList::Contains(uint8_t string, uint8_t fret) const
{
    for (const TrackNote* n : notes)
        if (n != nullptr && n->string == string && n->fret == fret)
            return true;
    return false;
}

bool TrackNoteList::ContainsNote(const TrackNote& note) const
{
    // Masking keeps the high four bits of the velocity: 100 matches 110, as both lie in 96 to 111,
    // but not 112.
    for (const TrackNote* n : notes)
        if (n != nullptr && n->string == note.string && n->fret == note.fret && n->mark == note.mark &&
            (n->velocity & 0xf0) == (note.velocity & 0xf0))
            return true;
    return false;
}

bool TrackNoteList::SameNotes(const TrackEntry& a, const TrackEntry& b)
{
    // The counts must agree first, because the loop only looks for the notes of a in b and would
    // not notice extra ones in b.
    if (a.notes.size() != b.notes.size())
        return false;
    for (const TrackNote* n : a.notes)
        if (n != nullptr && !b.notes.ContainsNote(*n))
            return false;
    return true;
}

bool TrackNoteList::AnyMarked() const
{
    if (notes.isEmpty())
        return true;
    for (const TrackNote* n : notes)
        if (n != nullptr && n->value == 1)
            return true;
    return false;
}

int TrackNoteList::FretsPerString(uint8_t* frets, int length) const
{
    std::fill(frets, frets + std::max(0, length), kNoFret);
    // The test for 255 makes the first note on a string win over later ones.
    for (const TrackNote* n : notes)
        if (n != nullptr && n->string < length && frets[n->string] == kNoFret)
            frets[n->string] = n->fret;
    // This counts all slots, including empty ones and notes on strings left out of the array.
    return notes.size();
}

bool TrackNoteList::SharedPitchRatio(const TrackEntry& entry, float threshold) const
{
    const int larger = std::max(notes.size(), entry.notes.size());
    if (larger == 0)
        return false;
    int shared = 0;
    for (const TrackNote* n : notes)
    {
        if (n == nullptr)
            continue;
        // This list has no tuning of its own, so its positions are read in the entry's.
        const uint8_t pitch = entry.tuning.NoteAtPosition(*n);
        for (const TrackNote* other : entry.notes)
            if (other != nullptr && entry.tuning.NoteAtPosition(*other) == pitch)
            {
                ++shared;
                // A note counts once even when several notes of the entry sound its pitch. With 3
                // notes here, 4 in the entry and 2 shared, the ratio is 2 / 4, so a threshold of
                // 0.5 passes.
                break;
            }
    }
    return threshold <= float(shared) / float(larger);
}
