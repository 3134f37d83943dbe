#pragma once

#include "tracks/model/Command.h"
#include "tracks/model/Track.h"

#include <juce_core/juce_core.h>

#include <cstdint>

// Moving one beat of a track of a document to a new time and pinning it
// there. Do stretches the beats between it and the nearest pinned beats on
// either side (or shifts them where there is none) in every track of the
// document, re-times the other entries through their fractions and checks the
// pinned track (no entry more than 250 ms before the one ahead of it, no beat
// closer than 250 ms to the previous beat); a refused or invalid pin leaves
// every time as it was. Undo puts back every recorded time and drops a pin
// that this command made. A pin of the same track and entry position right
// after this one replaces it in the history. Used by one thread at a time.
class Track::PinCommand : public Command
{
public:
    PinCommand(juce::OwnedArray<Command>& history, Track& track, int index, int time);

    bool Do() override;
    bool Undo() override;

    SavedTimes saved;        // times before the change, per track and position
    bool pinExisted = false; // the beat was pinned before this command

private:
    juce::OwnedArray<Command>* history;
    Track* track;
    int32_t index;
    int32_t time;

    void ReplaceEarlierPinOfThisBeat();
    void MoveBeats();
    bool PinnedTrackIsValid() const;
    void RetimeDocument();
};
