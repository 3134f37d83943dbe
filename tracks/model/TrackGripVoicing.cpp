/*
 * Moves the pitches an entry already has to other strings and frets, through a grip search for
 * whole chords or by distance for single notes. The grip methods collect up to six pitches with
 * FirstSixNotes, search, and then write the chosen grip back string by string from the lowest. The
 * distance methods share FindNearestPosition, which measures from the notes of the entry it is
 * called on.
 */
#include "core/GripQueries.h"
#include "tracks/model/TrackEntry.h"

#include <algorithm>
#include <cstdlib>

namespace
{
constexpr int kGripNotes = 6;
constexpr uint8_t kGripMark = 4;
constexpr uint8_t kGripVelocity = 100;

} // namespace

// Both arrays need room for six values. Empty slots do not use up a place.
int TrackEntry::FirstSixNotes(uint8_t* pitches, uint8_t* velocities) const
{
    int count = 0;
    for (const TrackNote* n : notes)
    {
        if (n == nullptr)
            continue;
        if (count == kGripNotes)
            break;
        pitches[count] = tuning.NoteAtPosition(*n);
        if (velocities != nullptr)
            velocities[count] = n->velocity;
        ++count;
    }
    return count;
}

bool TrackEntry::RefingerWithGrips(const TrackNoteList* reference)
{
    if (notes.size() > kGripNotes)
        return false;
    uint8_t pitches[kGripNotes];
    int count = FirstSixNotes(pitches);

    Grip referenceGrip;
    const Grip* near = nullptr;
    float meanFret = 0.f;
    if (reference != nullptr)
    {
        reference->FretsPerString(referenceGrip.fret, kGripStrings);
        near = &referenceGrip;
        // Open strings are left out of the mean, as they do not tell where the hand is: frets 0,
        // 2, 2, 3 give 7 / 3, about 2.33. With open strings only it is 0.
        int sum = 0, fretted = 0;
        for (const TrackNote* n : *reference)
            if (n != nullptr && n->fret > 0)
            {
                sum += n->fret;
                ++fretted;
            }
        meanFret = fretted > 0 ? float(sum) / float(fretted) : 0.f;
    }

    std::vector<Grip> grips;
    FindGripsAnywhere(tuning, grips, pitches, count, near, meanFret);
    while (grips.empty() && count > 0)
    {
        // Drop the lowest pitch (its first occurrence) and the last note.
        const int lowest = int(std::min_element(pitches, pitches + count) - pitches);
        // Closes the gap and keeps the order: 45, 40, 52 becomes 45, 52.
        std::copy(pitches + lowest + 1, pitches + count, pitches + lowest);
        --count;
        // One note goes for each dropped pitch. It need not be the note of that pitch, since the
        // strings and frets of those left are rewritten from the grip below.
        if (notes.size() <= 1)
            notes.Clear();
        else
            notes.Remove(notes.size() - 1, true);
        if (count == 0 || notes.isEmpty())
            return false;
        FindGripsAnywhere(tuning, grips, pitches, count, near, meanFret);
    }

    for (const Grip& g : grips)
    {
        // The start values let an all-open grip through, as 100 + 4 is not below 0.
        int lowestFretted = 100, highestPlayed = -1;
        for (uint8_t f : g.fret)
        {
            if (f == kGripNotPlayed)
                continue;
            highestPlayed = std::max<int>(highestPlayed, f);
            if (f > 0)
                lowestFretted = std::min<int>(lowestFretted, f);
        }
        // Frets 1 to 5 pass, 1 to 6 are skipped.
        if (lowestFretted + 4 < highestPlayed)
            continue;
        // Notes in list order take the grip's played strings from the lowest up: with strings 1, 2
        // and 4 played, the first three notes go there. Each note keeps its velocity and mark.
        int s = 0;
        for (TrackNote* n : notes)
        {
            if (n == nullptr)
                continue;
            while (s < kGripStrings && g.fret[s] == kGripNotPlayed)
                ++s;
            if (s == kGripStrings)
                break;
            n->string = uint8_t(s);
            n->fret = g.fret[s];
            ++s;
        }
        return true;
    }
    // Each grip spans too many frets. The remaining notes keep their strings and frets, but notes
    // dropped above stay dropped.
    return false;
}

// Distance is the fret difference plus the string difference to the closest note. In standard
// tuning, pitch 57 near a note on string 2 fret 5 has string 3 fret 2 at distance 4, string 2 fret
// 7 at 2 and string 1 fret 12 at 8, so string 2 fret 7 wins. On a tie the earlier candidate stays.
// Without candidates or notes, found is left untouched.
bool TrackEntry::FindNearestPosition(int32_t pitch, StringPosition& found) const
{
    std::vector<StringPosition> candidates;
    tuning.ListPositions(pitch, candidates);
    int best = 99999;
    bool any = false;
    for (const StringPosition& c : candidates)
        for (const TrackNote* n : notes)
        {
            if (n == nullptr)
                continue;
            const int distance = std::abs(int(c.fret) - int(n->fret)) + std::abs(int(c.string) - int(n->string));
            if (distance < best)
            {
                best = distance;
                found = c;
                any = true;
            }
        }
    return any;
}

StringPosition TrackEntry::NearestPosition(int32_t pitch) const
{
    StringPosition found;
    if (!FindNearestPosition(pitch, found))
        return {};
    return found;
}

void TrackEntry::MoveNoteNearest(TrackNote& note) const
{
    StringPosition found;
    if (FindNearestPosition(tuning.NoteAtPosition(note), found))
    {
        note.string = found.string;
        note.fret = found.fret;
    }
}

void TrackEntry::MoveToStrings(const TrackEntry* reference)
{
    for (TrackNote* n : notes)
    {
        if (n == nullptr)
            continue;
        const int pitch = tuning.NoteAtPosition(*n);
        if (reference != nullptr)
        {
            StringPosition found;
            // The pitch comes from this entry's tuning but the place from the reference's, so the
            // note keeps its sound only where the two tunings agree.
            if (reference->FindNearestPosition(pitch, found))
            {
                n->string = found.string;
                n->fret = found.fret;
            }
        }
        else
        {
            n->string = tuning.HighestStringFor(pitch);
            n->fret = uint8_t(tuning.FretOnHighestString(pitch));
        }
    }
}

void TrackEntry::GripsOfNotes(std::vector<Grip>& out) const
{
    uint8_t pitches[kGripNotes];
    const int count = FirstSixNotes(pitches);
    FindGrips(tuning, pitches, count, out);
}

void TrackEntry::ApplyNearestGrip(const TrackNoteList& reference)
{
    uint8_t pitches[kGripNotes];
    const int count = FirstSixNotes(pitches);
    // The last reference note on a string wins; strings 6 and 7 take part in
    // nothing further.
    uint8_t referenceFrets[8];
    std::fill(referenceFrets, referenceFrets + 8, kGripNotPlayed);
    for (const TrackNote* n : reference)
        if (n != nullptr && n->string < 8)
            referenceFrets[n->string] = n->fret;
    Grip near;
    std::copy(referenceFrets, referenceFrets + kGripStrings, near.fret);

    Grip chosen;
    FindNearestGrip(tuning, chosen, pitches, count, near);
    // Clear deletes the notes, so the pitches and the reference's frets have to be copied out
    // before it; this also lets the reference be this entry's own list.
    notes.Clear();
    for (int s = 0; s < kGripStrings; ++s)
        if (chosen.fret[s] != kGripNotPlayed)
            notes.AddCopy(TrackNote(uint8_t(s), chosen.fret[s], kGripVelocity, kGripMark));
}
