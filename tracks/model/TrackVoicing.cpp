/*
 * Places notes on strings and frets and judges whether one hand can hold them together. A pitch
 * position is turned into a string and fret and added only if that string is still free. The
 * playability test covers the whole list, so AddNoteIfPlayable adds its note first and takes it
 * back when the test fails. Null notes are skipped throughout.
 */
#include "tracks/model/TrackEntry.h"

#include <algorithm>
#include <cmath>

namespace
{
// Pitch 40 + i in first position in standard tuning: (string, fret).
struct FirstPlace
{
    uint8_t string;
    uint8_t fret;
};

constexpr int kFirstPositionCount = 48;

FirstPlace FirstPositionOf(int i)
{
    // Strings 0-2 take five frets each, string 3 four, string 4 five; the
    // top string the rest.
    static const int kStart[6] = {0, 5, 10, 15, 19, 24};
    // Searches down from the top string for the last start not above i. Position 21 passes 24,
    // stops at 19 and gives string 4, fret 2. i must not be negative, or the search runs below
    // string 0.
    int string = 5;
    while (i < kStart[string])
        --string;
    return {uint8_t(string), uint8_t(i - kStart[string])};
}

bool StringUsed(const TrackNoteList& list, uint8_t string)
{
    for (const TrackNote* n : list)
        if (n != nullptr && n->string == string)
            return true;
    return false;
}
} // namespace

bool TrackNoteList::AddFirstPosition(int position, int /*number*/, float level)
{
    if (position < 0 || position >= kFirstPositionCount)
        return false;
    const FirstPlace place = FirstPositionOf(position);
    if (StringUsed(*this, place.string))
        return false;
    // Level 0 to 1 maps to 0 to 127, rounded: 0.5 gives 64.
    AddCopy(TrackNote(place.string, place.fret, uint8_t(int(std::floor(level * 127.f + 0.5f)))));
    return true;
}

bool TrackNoteList::IsPlayable() const
{
    uint32_t usedStrings = 0;
    int lowest = 1000, highest = -1;
    for (const TrackNote* n : *this)
    {
        if (n == nullptr)
            continue;
        // Shifting a 32-bit value by 32 or more is undefined, so such strings get no bit and are
        // not checked for duplicates.
        const uint32_t bit = n->string < 32 ? 1u << n->string : 0u;
        if ((usedStrings & bit) != 0)
            return false;
        usedStrings |= bit;
        if (n->fret > 0)
        {
            lowest = std::min<int>(lowest, n->fret);
            highest = std::max<int>(highest, n->fret);
        }
    }
    // highest stays -1 when there is no fretted note, which is playable. Frets 5 and 8 fit; 5 and
    // 9 do not.
    return highest < 0 || highest - lowest <= 3;
}

int TrackNoteList::HandPosition() const
{
    bool open = false;
    int lowest = 0, highest = 0;
    for (const TrackNote* n : *this)
    {
        if (n == nullptr)
            continue;
        if (n->fret == 0)
            open = true;
        else
        {
            // Zero can mark "no fretted note yet" because open strings take the other branch.
            lowest = lowest == 0 ? n->fret : std::min<int>(lowest, n->fret);
            highest = std::max<int>(highest, n->fret);
        }
    }
    // Frets 2 and 3 give 0 with an open string beside them, but 2 without one.
    if (open && highest <= 3)
        return 0;
    return lowest;
}

bool TrackEntry::AddNoteIfPlayable(uint8_t string, uint8_t fret)
{
    if (!AddNote(string, fret))
        return false;
    if (notes.IsPlayable())
        return true;
    if (notes.size() == 1)
        notes.Clear();
    else
        notes.Remove(notes.size() - 1, true);
    return false;
}
