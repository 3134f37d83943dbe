#pragma once

#include "tracks/LiveTrack.h"

#include <vector>

// The live track's undoable edits. An entry point builds one on the caller's
// thread (under the track's list lock where it reads the list) and queues it;
// Do and Undo run on the track thread under the list lock. Commands find their
// events again by start and note (LiveTrack::EraseMatching), never by place,
// so inserts and purges in between do not mislead them.

// Erases saved copies of events; the selection moves to the chord before.
class EraseCommand : public LiveTrack::Command
{
public:
    explicit EraseCommand(std::vector<TrackEvent> erased) : saved(std::move(erased)) {}
    void Do(LiveTrack& track) override;
    void Undo(LiveTrack& track) override;

private:
    std::vector<TrackEvent> saved;
};

// Moves the selected events by delta ms, chord times snapped to sixteenths.
class MoveBeatCommand : public LiveTrack::Command
{
public:
    explicit MoveBeatCommand(int32_t deltaMs) : delta(deltaMs) {}
    void Do(LiveTrack& track) override;
    void Undo(LiveTrack& track) override;

private:
    int32_t delta;
    std::vector<TrackEvent> before;
    std::vector<TrackEvent> moved;
};

// Sets the string lock of every event at a chord time and drops its pins;
// undo gives back the events (strings and locks), not the pins.
class ClearPinCommand : public LiveTrack::Command
{
public:
    ClearPinCommand(int32_t chordTimeMs, int32_t lock) : chordTime(chordTimeMs), lockValue(lock) {}
    void Do(LiveTrack& track) override;
    void Undo(LiveTrack& track) override;

private:
    int32_t chordTime;
    int32_t lockValue;
    std::vector<TrackEvent> saved;
};

// Adds the notes of a grip at a time (beside those already there).
class PasteChordCommand : public LiveTrack::Command
{
public:
    PasteChordCommand(int32_t timeMs, const ChordGrip& g) : time(timeMs), grip(g) {}
    void Do(LiveTrack& track) override;
    void Undo(LiveTrack& track) override;

private:
    int32_t time;
    ChordGrip grip;
    std::vector<TrackEvent> saved; // events to replace: none so far
};

// Replaces the events within 100 ms of a chord time by copies of the
// selection. Built under the list lock: it saves what it replaces.
class PasteSelectionCommand : public LiveTrack::Command
{
public:
    PasteSelectionCommand(const LiveTrack& track, int32_t timeMs);
    void Do(LiveTrack& track) override;
    void Undo(LiveTrack& track) override;

private:
    int32_t time;
    int32_t selectionStart;
    int32_t selectionEnd;
    std::vector<TrackEvent> saved;
    std::vector<TrackEvent> pasted;
};

// Puts the selected events on the strings of a grip that play their notes.
// Built under the list lock: it names its events by start and note.
class TransposeCommand : public LiveTrack::Command
{
public:
    TransposeCommand(const LiveTrack& track, const ChordGrip& g);
    void Do(LiveTrack& track) override;
    void Undo(LiveTrack& track) override;

private:
    std::vector<TrackEvent> targets; // start and note name the event
    std::vector<TrackEvent> saved;
    ChordGrip grip;
};
