/*
 * Ends the voices of a re-struck semitone, one RemoveVoiceById call at a time.
 */
#include "modules/midi/FollowInput.h"

#include "modules/midi/HeldVoice.h"

#include <cmath>

namespace
{
double Rounded(float pitch)
{
    return std::floor(static_cast<double>(pitch) + 0.5);
}
} // namespace

void RemoveVoicesOnSemitone(NoteList& notes, float pitch)
{
    const double struck = Rounded(pitch);
    for (int k = 0; k < notes.LiveCount();)
    {
        // After a removal k stays, because the next voice has moved into its slot.
        if (Rounded(notes.voices[k].pitch.Newest()) == struck)
            RemoveVoiceById(notes, notes.voices[k].id);
        else
            ++k;
    }
}
