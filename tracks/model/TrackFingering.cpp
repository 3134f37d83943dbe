/*
 * Adds notes to an entry within the reach of one hand, and folds notes above a limit down an
 * octave. FitNotes searches by backtracking on copies of the entry and takes over a copy only once
 * all pitches are placed. The filling methods instead read the hand's position before their loop
 * and look for a wanted pitch class within four frets of it, so the notes they add cannot move the
 * window during the search.
 */
#include "tracks/model/PitchClasses.h"
#include "tracks/model/TrackEntry.h"

#include <algorithm>

namespace
{
constexpr int kVoicingStrings = 6;
constexpr int kSearchFrets = 24;
constexpr uint8_t kSearchMark = 4;

int NoteOnString(const TrackEntry& e, int string)
{
    for (int i = 0; i < e.notes.size(); ++i)
        if (e.notes[i] != nullptr && e.notes[i]->string == string)
            return i;
    return -1;
}

// Gives 1000 when no note exists, so a caller's loop from lowest + 1 up to the sixth string does
// not run at all.
int LowestPlayedString(const TrackEntry& e)
{
    int lowest = 1000;
    for (const TrackNote* n : e.notes)
        if (n != nullptr)
            lowest = std::min<int>(lowest, n->string);
    return lowest;
}

// The first fret of the window hand..hand + 3 on the string whose pitch
// class passes the test; -1 when none does.
template <typename Test>
int WindowFret(const TrackEntry& e, int string, int hand, Test test)
{
    // The lowest matching fret wins. Hand 5 tries frets 5 to 8; hand 0 tries 0 to 3 and so covers
    // the open string too.
    for (int fret = hand; fret <= hand + 3; ++fret)
        if (test(e.tuning.NoteAt(uint8_t(string), fret) % 12))
            return fret;
    return -1;
}
} // namespace

bool TrackEntry::FitNotes(const uint8_t* pitches, const uint8_t* velocities, int count)
{
    // The end of the recursion: no pitch is left, so the entry as built so far is the answer.
    if (count <= 0)
        return true;
    // Frets are the outer loop, so low frets come before low strings: in standard tuning pitch 45
    // is tried on string 1 fret 0 before string 0 fret 5.
    for (int fret = 0; fret < kSearchFrets; ++fret)
    {
        for (int string = 0; string < kVoicingStrings; ++string)
        {
            if (tuning.NoteAt(uint8_t(string), fret) != pitches[0])
                continue;
            // A string already holding another fret cannot take the pitch;
            // one already sounding it needs no second note.
            const int existing = NoteOnString(*this, string);
            if (existing >= 0 && notes[existing]->fret != fret)
                continue;
            // Works on a copy, so a dead end further down leaves this entry as it was and the
            // loops go on with the next place. Pitches {45, 45} end as one note, because the
            // second finds string 1 already sounding it and adds nothing.
            TrackEntry attempt(*this);
            if (existing < 0)
                attempt.notes.AddCopy(TrackNote(uint8_t(string), uint8_t(fret), velocities[0], kSearchMark));
            // Checking playability before descending cuts off a branch at its first bad note, not
            // after all pitches are placed.
            if (attempt.notes.IsPlayable() && attempt.FitNotes(pitches + 1, velocities + 1, count - 1))
            {
                *this = attempt;
                return true;
            }
        }
    }
    return false;
}

bool TrackEntry::FitNotesOf(const TrackEntry& other)
{
    uint8_t pitches[kVoicingStrings];
    uint8_t velocities[kVoicingStrings];
    const int count = other.FirstSixNotes(pitches, velocities);
    return FitNotes(pitches, velocities, count);
}

bool TrackEntry::AddRootAndFifth()
{
    if (notes.size() <= 3)
        return false;
    // FindRoot writes root and chordType as well, so both can change even when the missing fifth
    // makes this method return false.
    const int rootClass = FindRoot(nullptr);
    const int fifth = Mod12(rootClass + 7);
    const int hand = notes.HandPosition();
    if (!ContainsPitch(fifth, false))
        return false;
    const int lowest = LowestPlayedString(*this);
    for (int string = lowest + 1; string < kVoicingStrings; ++string)
    {
        if (NoteOnString(*this, string) >= 0)
            continue;
        // The root is looked for in the whole window before the fifth. With root 9, fifth 4 and
        // hand 0, a free string 5 tuned to 64 offers classes 4, 5, 6 and 7: no root, so the fifth
        // goes in at fret 0.
        int fret = WindowFret(*this, string, hand, [&](int c) { return c == rootClass; });
        if (fret < 0)
            fret = WindowFret(*this, string, hand, [&](int c) { return c == fifth; });
        // With hand 0 the window has already tried the open string.
        if (fret < 0 && hand > 0)
        {
            const int open = tuning.NoteAt(uint8_t(string), 0) % 12;
            if (open == rootClass || open == fifth)
                fret = 0;
        }
        if (fret >= 0)
            AddNote(uint8_t(string), uint8_t(fret));
    }
    return true;
}

void TrackEntry::AddChordTones()
{
    if (notes.size() < 4)
        return;
    const int hand = notes.HandPosition();
    const int lowest = LowestPlayedString(*this);
    // Reads the notes as they are now, yet the set of classes stays the same during the loop,
    // since each added note repeats a class already present.
    auto inChord = [&](int c) { return ContainsPitch(c, false); };
    for (int string = lowest + 1; string < kVoicingStrings; ++string)
    {
        if (NoteOnString(*this, string) >= 0)
            continue;
        int fret = WindowFret(*this, string, hand, inChord);
        if (fret < 0 && hand > 0 && inChord(tuning.NoteAt(uint8_t(string), 0) % 12))
            fret = 0;
        if (fret >= 0)
            AddNote(uint8_t(string), uint8_t(fret));
    }
}

void TrackEntry::FillInnerStrings(uint8_t velocity)
{
    if (notes.size() < 2)
        return;
    uint8_t frets[7];
    notes.FretsPerString(frets, 7);
    auto played = [&](int s) { return frets[s] != 255; };
    // The open C shape: string 1 at fret 3 and string 3 open take fret 2 on string 2, whatever
    // root says.
    if (frets[1] == 3 && frets[3] == 0 && !played(2))
        notes.AddCopy(TrackNote(2, 2, velocity));

    const int hand = notes.HandPosition();
    const int rootClass = Mod12(root);
    const int fifth = Mod12(rootClass + 7);
    int target = -1;
    // The frets array was filled before the C shape's note went in, so string 2 can still be
    // chosen here. One gap at most is filled, the lowest first.
    if (played(1) && played(3) && !played(2))
        target = 2;
    else if (played(2) && played(4) && !played(3))
        target = 3;
    else if (played(3) && played(5) && !played(4))
        target = 4;
    if (target < 0)
        return;
    for (int wanted : {rootClass, fifth})
    {
        // Stops after the root has been placed, and also when the C shape has already filled
        // string 2; without it the string would get a second note.
        if (NoteOnString(*this, target) >= 0)
            return;
        const int fret = WindowFret(*this, target, hand, [&](int c) { return c == wanted; });
        if (fret >= 0)
            notes.AddCopy(TrackNote(uint8_t(target), uint8_t(fret), velocity));
    }
}

int TrackEntry::FoldHighNotes(int limit)
{
    const int lowestOpen = tuning.OpenNote(0);
    bool again = true;
    while (again)
    {
        again = false;
        for (TrackNote* n : notes)
        {
            if (n == nullptr)
                continue;
            const int pitch = tuning.NoteAtPosition(*n);
            if (pitch <= limit)
                continue;
            // When the octave below already sounds, every note at this pitch goes. RemovePitch
            // deletes notes the loop is iterating over, so the pass must be left and started
            // again. Each restart follows a removal, so the loop ends.
            if (ContainsPitch(pitch - 12, true))
            {
                RemovePitch(uint8_t(pitch));
                again = true;
                break;
            }
            // The octave below must lie on string 0 (no negative fret).
            if (pitch - 12 >= lowestOpen)
            {
                // With limit 64 and string 0 tuned to 40, pitch 67 becomes 55, which is string 0
                // fret 15.
                n->string = 0;
                n->fret = uint8_t(pitch - 12 - lowestOpen);
            }
        }
    }
    return notes.size();
}
