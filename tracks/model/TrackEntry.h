#pragma once

#include "core/StringTuning.h"
#include "tracks/model/TrackNoteList.h"

#include <cstdint>

// One entry of a guitar track: played notes, a beat, a quantiser step or a
// grip summary, at a time in milliseconds. Copied by value (every note is
// copied). Used by one thread at a time.
struct TrackEntry
{
    enum Kind : uint32_t
    {
        kNotes = 0,
        kBeat = 1,
        kStep = 2,
        kGripSummary = 3,
    };

    TrackNoteList notes;
    uint32_t kind = kNotes;
    int32_t time = 0;      // ms from the start of the track
    float fraction = 0.f;  // place inside its beat, 0 at the beat, 1 at the next
    uint8_t strumCode = 0; // 16 in entries made by a strum pattern
    uint16_t root = 0;     // notes: chord root class 0-11; beats: number in the beat grid
    uint8_t chordType = 0; // notes: chord-type code; beats: low four bits are the beat weight
    uint8_t gripIndex = 0;
    uint8_t spareA = 255;
    uint8_t spareB = 0;
    StringTuning tuning; // under which the strings and frets sound
    uint32_t spareC = 0;

    // An empty note entry in standard tuning.
    TrackEntry();
    // An empty entry of that kind and time in the given tuning.
    TrackEntry(uint32_t kind, int32_t time, const StringTuning& tuning);

    // False when a note on that string exists; else appends (string, fret)
    // with every other field 0.
    bool AddNote(uint8_t string, uint8_t fret);
    // Removes and deletes every note sounding that pitch; true when one went.
    bool RemovePitch(uint8_t pitch);
};
