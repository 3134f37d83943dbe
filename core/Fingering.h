#pragma once

#include <cstdint>
#include <vector>

// A fretting-hand shape on six strings (string 0 the lowest). Each string has
// five cells: cell 0 the open string, cells 1 to 4 the frets from the hand
// position to the hand position + 3. A cell is empty, marked (a note placed,
// no finger chosen yet), open (an open-string note) or holds finger 1 to 4;
// one finger may lie across several strings of one cell (the barre).
//
// Notes go in with PlaceFinger or TryPlace; Enumerate lists every complete
// fingering of what was placed. Plain value type (copying is the undo): any
// thread, one at a time, no allocation except Enumerate's result list.
struct Fingering
{
    static constexpr int kStrings = 6;
    static constexpr int kCells = 5;
    static constexpr int kFingers = 4;
    static constexpr uint8_t kEmpty = 255;
    static constexpr uint8_t kMarked = 254;
    static constexpr uint8_t kOpen = 0;
    // The highest fret the signed hand-position byte can hold.
    static constexpr int kMaxFret = 127;

    uint8_t cells[kStrings][kCells];
    int8_t handPosition = 0; // fret of cell 1; 0 while no fretted note is placed
    uint8_t barreCell = 0;   // 0 no barre, else 1 to 4
    uint8_t barreFinger = 0;

    // Every cell empty, no hand position, no barre.
    Fingering();

    bool operator==(const Fingering& other) const;
    bool operator!=(const Fingering& other) const { return !(*this == other); }

    // Fret 0 marks the string's open cell. The first fretted note sets the
    // hand position to its fret (cell 1). A fret inside the window marks its
    // cell; one outside moves the hand down onto it only when it lies within
    // 3 frets of the hand position and every used fret stays within 3 frets
    // of it. False, with nothing changed, otherwise (and for a string outside
    // 0-5 or a fret above kMaxFret).
    bool PlaceFinger(int string, int fret);
    // Refuses a fretted note on a string whose open cell is used and any note
    // on a string already holding a different fret; then PlaceFinger must
    // succeed and a complete fingering must exist. A false result may leave
    // the marks placed: the caller keeps a copy to go back to.
    bool TryPlace(int string, int fret);
    // Turns every used fretted cell back into a mark and every used open cell
    // into kOpen (dropping the barre), then appends the complete fingerings
    // of the marks: each marked fret cell gets a finger, a finger never lies
    // on two frets, a lower fret never takes a higher finger than a higher
    // fret, at most one finger lies across several strings of one cell (the
    // barre, which must not cover an open or lower-fretted string). Order:
    // the first marked cell (strings 0 to 5, cells 1 to 4) with finger 1,
    // then 2, 3, 4, the later cells likewise inside each run. stopAtFirst
    // ends after the first result. Returns the number appended.
    int Enumerate(std::vector<Fingering>& results, bool stopAtFirst);
    // Enumerate stopping at the first result, without a result list.
    bool HasCompleteFingering();

    // The notes of an entry: Entry has a `notes` range of pointers (null for
    // an empty slot) to records with `string` and `fret`.

    // Places every note with PlaceFinger while a complete fingering remains;
    // at the first note that breaks that, false with the fingering as before.
    template <typename Entry>
    bool PlaceEntry(const Entry& entry);
    // Adds an entry to a segment's shape. fresh: no entry of two or more
    // notes is in the shape yet. An entry without notes is accepted as it
    // is; a lone note while fresh goes in through PlaceFinger (fresh stays);
    // otherwise a shape with a surplus above 1 takes nothing more, and every
    // note must pass TryPlace (fresh is cleared). A refused entry leaves the
    // fingering and fresh as they were.
    template <typename Entry>
    bool TryAddEntry(const Entry& entry, bool& fresh);

    bool IsUsed(int string, int cell) const { return cells[string][cell] != kEmpty; }
    // Sum over the strings holding anything of (used cells - 1).
    int Surplus() const;
    int FretOfCell(int cell) const { return handPosition + cell - 1; }
};

template <typename Entry>
bool Fingering::PlaceEntry(const Entry& entry)
{
    const Fingering before = *this;
    for (const auto* note : entry.notes)
    {
        if (note == nullptr)
            continue;
        if (!PlaceFinger(note->string, note->fret) || !HasCompleteFingering())
        {
            *this = before;
            return false;
        }
    }
    return true;
}

template <typename Entry>
bool Fingering::TryAddEntry(const Entry& entry, bool& fresh)
{
    const Fingering before = *this;
    int count = 0;
    for (const auto* note : entry.notes)
        count += note != nullptr ? 1 : 0;
    if (count == 0)
        return true;
    if (count == 1 && fresh)
    {
        for (const auto* note : entry.notes)
            if (note != nullptr && PlaceFinger(note->string, note->fret) && HasCompleteFingering())
                return true;
        *this = before;
        return false;
    }
    if (Surplus() > 1)
        return false;
    for (const auto* note : entry.notes)
    {
        if (note != nullptr && !TryPlace(note->string, note->fret))
        {
            *this = before;
            return false;
        }
    }
    fresh = false;
    return true;
}
