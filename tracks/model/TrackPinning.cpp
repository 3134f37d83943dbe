// Track's side of beat pinning: the pin itself, and setting one beat's time
// across the tracks of the document.
#include "tracks/model/TrackDocument.h"
#include "tracks/model/TrackPinCommand.h"

#include <cmath>
#include <memory>

// The command enters the history only after Do has succeeded, so a refused pin leaves nothing to
// undo. Without a document there is no history, and the pin is refused.
bool Track::PinBeat(int index, int time)
{
    if (document == nullptr)
        return false;
    auto command = std::make_unique<PinCommand>(document->history, *this, index, time);
    if (!command->Do())
        return false;
    // The history is an OwnedArray and deletes its commands, so the unique_ptr gives up ownership
    // here.
    document->history.add(command.release());
    return true;
}

bool Track::SetBeatTime(int index, int time, SavedTimes& saved)
{
    if (document == nullptr || index < 0 || index >= entries.size() ||
        entries.getUnchecked(index)->kind != TrackEntry::kBeat)
        return false;
    // A beat's root is used as its zero-based place among the beats, which finds the same beat in
    // tracks whose other entries differ.
    const int number = entries.getUnchecked(index)->root;
    for (const Track::Ptr& other : document->tracks)
    {
        const int position = other->BeatPositionOfOrder(number);
        // Tracks visited earlier already carry the new time at this point; the caller needs saved
        // to put them back.
        if (position < 0)
            return false;
        TrackEntry& beat = *other->entries.getUnchecked(position);
        saved[other.get()][position] = beat.time;
        beat.time = time;
    }
    return true;
}

bool Track::SetBeatTimeRounded(int index, float time, SavedTimes& saved)
{
    // Halves round upwards, also below zero: 10.5 gives 11 and -2.5 gives -2.
    return SetBeatTime(index, int(std::floor(time + 0.5f)), saved);
}

int Track::BeatPositionOfOrder(int order) const
{
    if (order < 0)
        return -1;
    // order drops only at beats, because && skips the decrement for other entries: order 2 passes
    // two beats and returns the third.
    for (int i = 0; i < entries.size(); ++i)
        if (entries.getUnchecked(i)->kind == TrackEntry::kBeat && order-- == 0)
            return i;
    return -1;
}

int Track::BeatOrderOf(int index) const
{
    int order = 0;
    // For a beat this is the inverse of BeatPositionOfOrder; an index past the end counts every
    // beat.
    for (int i = 0; i < index && i < entries.size(); ++i)
        if (entries.getUnchecked(i)->kind == TrackEntry::kBeat)
            ++order;
    return order;
}
