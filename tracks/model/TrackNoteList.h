#pragma once

#include "tracks/model/TrackNote.h"

#include <juce_core/juce_core.h>

#include <cstdint>

struct TrackEntry;

// The notes of one track entry, owned: the list deletes what it removes
// (unless told not to) and copies note by note. A slot may be empty (null)
// after AddCopiesOf of a list with empty slots; every query skips such slots.
// Used by one thread at a time; every change may allocate.
class TrackNoteList
{
public:
    TrackNoteList() = default;
    TrackNoteList(const TrackNoteList& other);
    TrackNoteList& operator=(const TrackNoteList& other);
    ~TrackNoteList() = default;

    int size() const { return notes.size(); }
    bool isEmpty() const { return notes.isEmpty(); }
    // Null for an empty slot or an index outside the list.
    TrackNote* operator[](int index) const { return notes[index]; }
    TrackNote* const* begin() const { return notes.begin(); }
    TrackNote* const* end() const { return notes.end(); }

    // Appends a new copy; returns its index.
    int AddCopy(const TrackNote& note);
    // False, and the list unchanged, for a string above 6 or one already used.
    bool AddIfStringFree(const TrackNote& note);
    // Copies of every note of the entry, in order.
    void AddAll(const TrackEntry& entry);
    // Copies of count notes of other from start (negative start: 0; negative
    // count: to the end; cut at the end). Empty slots stay empty.
    void AddCopiesOf(const TrackNoteList& other, int start, int count);
    // Deletes every note, last first, and frees the storage.
    void Clear();
    // Removes the notes in start..start + count - 1, both clamped to the list.
    void RemoveRange(int start, int count, bool deleteNotes);
    // An index outside the list does nothing.
    void Remove(int index, bool deleteNote);
    // Removes and deletes the first slot holding this note.
    void RemoveObject(const TrackNote* note);

    bool Contains(uint8_t string, uint8_t fret) const;
    // A note with the same string, fret and mark whose velocity differs only
    // in the low four bits.
    bool ContainsNote(const TrackNote& note) const;
    // Same count, and every note of a has a ContainsNote partner in b.
    static bool SameNotes(const TrackEntry& a, const TrackEntry& b);
    // True when the list is empty or some note's value is 1.
    bool AnyMarked() const;
    // Fills frets[0..length) with 255, then the fret of the first note on each
    // string below length; returns the number of notes.
    int FretsPerString(uint8_t* frets, int length) const;
    // Adds the first-position note of pitch 40 + position (standard tuning,
    // strings 0 to 5) with velocity round(level x 127); false for a position
    // above 47 or a string already used. number is not used.
    bool AddFirstPosition(int position, int number, float level);
    // At most one note per string and fretted notes within 3 frets.
    bool IsPlayable() const;
    // The fret of the hand's first finger: 0 when empty or when some string
    // is open and no fret is above 3; else the lowest fret above 0.
    int HandPosition() const;
    // Whether threshold <= (notes of this list whose pitch some note of the
    // entry sounds) / the larger of the two counts; pitches in the entry's
    // tuning. False when both are empty.
    bool SharedPitchRatio(const TrackEntry& entry, float threshold) const;

private:
    juce::OwnedArray<TrackNote> notes;
};
