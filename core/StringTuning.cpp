/*
 * Translates between pitches, strings and frets, judges whether a set of notes can be held at
 * once, and searches for fingerings. The pitch queries go through OpenNote, which adds the
 * transposition, while IsPlayable compares mostly against the stored open notes. FindGrips runs
 * GripSearch to enumerate placements, sorts them by GripCost and lets only those through that pass
 * WithinHandSpan. The tuning queries cover up to seven strings, but the grip search always works
 * on six, whatever stringCount says.
 */
#include "core/StringTuning.h"

#include <algorithm>

namespace
{
// Clamps the count so that loops over openNote stay inside the array even when stringCount holds
// more than 7.
int UsedStrings(const StringTuning& t)
{
    return std::min<int>(t.stringCount, kMaxStrings);
}
} // namespace

void StringTuning::SetStandard()
{
    static const uint8_t standard[kMaxStrings] = {40, 45, 50, 55, 59, 64, 69};
    // The seventh open note is filled in below although only six strings count, so raising
    // stringCount to 7 needs no further setup.
    stringCount = 6;
    std::copy(standard, standard + kMaxStrings, openNote);
    offset = 0;
    spare = 0;
}

uint8_t StringTuning::NoteAt(uint8_t string, int32_t fret) const
{
    return uint8_t(openNote[string] + offset + fret);
}

int32_t StringTuning::OpenNote(uint8_t string) const
{
    return uint8_t(openNote[string] + offset);
}

int32_t StringTuning::FretOf(uint8_t string, uint8_t note) const
{
    // Negative when the note lies below the open string: note 38 on an open 40 gives -2.
    return int32_t(note) - OpenNote(string);
}

uint8_t StringTuning::LowestNote() const
{
    uint8_t lowest = 255;
    for (int s = 0; s < UsedStrings(*this); ++s)
        lowest = std::min<uint8_t>(lowest, uint8_t(OpenNote(uint8_t(s))));
    return lowest;
}

bool StringTuning::IsPlayable(NoteMask mask) const
{
    if (mask == 0)
        return true;
    const int count = NoteMaskCount(mask);
    if (count > 7)
        return false;

    // The lowest three notes against the stored (untransposed) open notes.
    const int first = NoteMaskLowestNote(mask);
    if (first < openNote[0])
        return false;
    if (count >= 2)
    {
        const int second = NoteMaskLowestNote(NoteMaskWithoutLowest(mask));
        // Two notes below the second string's open note would both need string 0. With the
        // standard notes, 40 and 43 are refused because both lie below 45.
        if (first < openNote[1] && second < openNote[1])
            return false;
        if (count >= 3)
        {
            const int third = NoteMaskLowestNote(NoteMaskWithoutLowest(NoteMaskWithoutLowest(mask)));
            // Here the lowest note fits only string 0 and the other two have just strings 0 and 1
            // left. 41, 46 and 48 fail this way against 45 and 50.
            if (first < openNote[1] && second < openNote[2] && third < openNote[2])
                return false;
        }
    }

    // Open strings need no finger.
    const int strings = UsedStrings(*this);
    NoteMask fretted = mask;
    for (int s = 0; s < strings; ++s)
        fretted &= ~NoteMaskBit(openNote[s]);
    if (NoteMaskCount(fretted) > 6)
        return false;
    if (fretted == 0)
        return true;

    int allowedSpan = 5;
    if (strings > 0)
    {
        int lowest = 255, highest = 0;
        for (int s = 0; s < strings; ++s)
        {
            lowest = std::min(lowest, OpenNote(uint8_t(s)));
            highest = std::max(highest, OpenNote(uint8_t(s)));
        }
        // Standard notes 40 to 64 allow 64 - 40 + 4 = 28 semitones between the outer fretted
        // notes, so 41 with 69 passes and 41 with 70 does not.
        allowedSpan = highest - lowest + 4;
    }
    return NoteMaskHighestNote(fretted) - NoteMaskLowestNote(fretted) <= allowedSpan;
}

void StringTuning::ListPositions(int32_t pitch, std::vector<StringPosition>& out) const
{
    out.clear();
    for (int s = 0; s < UsedStrings(*this); ++s)
    {
        // Pitch 64 in standard tuning gives frets 24, 19, 14, 9, 5 and 0; the 24 is dropped and
        // five places remain.
        const int32_t fret = pitch - OpenNote(uint8_t(s));
        if (fret >= 0 && fret <= 22)
            out.push_back({uint8_t(s), uint8_t(fret)});
    }
}

uint8_t StringTuning::HighestStringFor(int32_t pitch) const
{
    uint8_t highest = 0;
    for (int s = 0; s < UsedStrings(*this); ++s)
        if (OpenNote(uint8_t(s)) <= pitch)
            highest = uint8_t(s);
    return highest;
}

int32_t StringTuning::FretOnHighestString(int32_t pitch) const
{
    // Scanning downwards, the first match is the same string that HighestStringFor reaches as its
    // last match.
    for (int s = UsedStrings(*this); --s >= 0;)
        if (OpenNote(uint8_t(s)) <= pitch)
            return pitch - OpenNote(uint8_t(s));
    return 0;
}

bool Grip::operator==(const Grip& other) const
{
    return std::equal(fret, fret + kGripStrings, other.fret);
}

namespace
{
struct GripSearch
{
    const StringTuning& tuning;
    const uint8_t* notes;
    struct Found
    {
        int score;
        Grip grip;
    };
    std::vector<Found> found;
    Grip current;
    bool used[kGripStrings] = {};

    // Places notes[index], notes[index - 1], ..., notes[0] on free strings.
    void Place(int index)
    {
        if (index < 0)
        {
            // With no notes, the first call lands here at once and records one grip with nothing
            // played.
            found.push_back({GripCost(current), current});
            return;
        }
        for (int s = 0; s < kGripStrings; ++s)
        {
            if (used[s])
                continue;
            const int fret = int(notes[index]) - tuning.OpenNote(uint8_t(s));
            if (fret < 0 || fret > 23)
                continue;
            // Each change is undone after the recursion, so the next string is tried from the same
            // state.
            used[s] = true;
            current.fret[s] = uint8_t(fret);
            Place(index - 1);
            current.fret[s] = kGripNotPlayed;
            used[s] = false;
        }
    }
};

// Fretted strings (played, not open) lie within 4 frets, or there are none.
bool WithinHandSpan(const Grip& g)
{
    int lowest = 1000, highest = -1;
    for (uint8_t f : g.fret)
    {
        if (f == kGripNotPlayed || f == 0)
            continue;
        lowest = std::min<int>(lowest, f);
        highest = std::max<int>(highest, f);
    }
    return highest < 0 || highest - lowest <= 4;
}
} // namespace

int32_t GripCost(const Grip& g)
{
    int sum = 0, lowest = 1000, highest = -1;
    for (uint8_t f : g.fret)
    {
        if (f == kGripNotPlayed)
            continue;
        sum += f;
        lowest = std::min<int>(lowest, f);
        highest = std::max<int>(highest, f);
    }
    if (highest >= 0)
    {
        const int reach = highest - std::min(22, lowest);
        if (reach > 5)
            sum += reach;
    }
    return sum;
}

void FindGrips(const StringTuning& tuning, const uint8_t* notes, int32_t noteCount, std::vector<Grip>& out)
{
    if (noteCount < 0 || noteCount >= 7 || (noteCount > 0 && notes == nullptr))
        return;
    GripSearch search{tuning, notes, {}, {}};
    search.Place(noteCount - 1);
    // Best score first; equal scores keep the order in which they were found.
    std::stable_sort(search.found.begin(), search.found.end(),
                     [](const GripSearch::Found& a, const GripSearch::Found& b) { return a.score < b.score; });
    // Filtering after the sort keeps the order; out is appended to, not cleared.
    for (const GripSearch::Found& f : search.found)
        if (WithinHandSpan(f.grip))
            out.push_back(f.grip);
}
