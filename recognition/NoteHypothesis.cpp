/*
 * Re-validates the young notes of a hypothesis and bounds new harmonic energies by its stored
 * ones, with the mask giving both the notes to test and, by counting, each note's energy row.
 */
#include "recognition/NoteHypothesis.h"

#include <algorithm>

#include "recognition/HypothesisEvaluation.h"
#include "recognition/SpectrumFrame.h"

namespace
{
// Index of the note among the mask's notes in ascending order; -1 when absent.
int IndexInMask(NoteMask mask, int note)
{
    if (!NoteMaskHas(mask, note))
        return -1;
    // Counts the mask bits below the note: in a mask of 40, 45 and 52, note 45 has one below it
    // and so uses row 1.
    return NoteMaskCount(mask & (NoteMaskBit(note) - 1));
}
} // namespace

bool NoteHypothesis::IsStillValid(SpectrumFrame& frame, int ageLimit) const
{
    for (NoteMask rest = mask; rest != 0; rest = NoteMaskWithoutLowest(rest))
    {
        const int n = NoteMaskLowestNote(rest);
        if (AgeOf(n) <= ageLimit && !ValidateNote(frame, n, mask & ~NoteMaskBit(n), 0))
            return false;
    }
    return true;
}

bool NoteHypothesis::ApplyAttackTemplate(int note, float* row) const
{
    const int k = IndexInMask(mask, note);
    if (k < 0 || k >= 6)
        return false;
    for (int h = 1; h <= 11; ++h)
        row[h] = std::max(row[h], energy[k][h - 1]);
    return true;
}

bool NoteHypothesis::ApplyDecayTemplate(int note, float* row) const
{
    const int k = IndexInMask(mask, note);
    if (k < 0 || k >= 6)
        return false;
    for (int h = 1; h <= 11; ++h)
        row[h] = std::min(row[h], energy[k][h - 1]);
    return true;
}
