#pragma once

#include "core/StringTuning.h"
#include "tracks/model/TrackNoteList.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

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

    // Chord naming (TrackChordNaming.cpp). Pitches are NoteAt of each note in
    // this entry's tuning; "present" means some note has that pitch class.

    // Names the chord and writes root and chordType: the best-scoring root
    // with a fifth (or, extended, a dim, 7b5 or aug reading); with no reading
    // the lowest note's class alone. An entry without notes gives "C".
    juce::String NameChord(bool extended);
    // Guesses the root of a note entry of 1 to 12 notes (other entries: 0,
    // nothing written) and writes root and chordType (minor or major). scale:
    // seven pitch classes by degree, or null.
    int FindRoot(const uint8_t* scale);
    // The name of root and chordType.
    juce::String ChordName() const;
    juce::String RootName() const;
    juce::String ChordSuffix() const;
    // Whether root + interval is present; tested (when given) receives that class.
    bool HasInterval(int rootClass, int interval, int* tested = nullptr) const;
    bool HasFifth(int rootClass, int* tested = nullptr) const;
    bool HasMajorThird(int rootClass) const;
    bool HasMinorThird(int rootClass) const;
    bool HasMinorSeventh(int rootClass, int* tested = nullptr) const;
    bool HasSecond(int rootClass, int* tested = nullptr) const;
    bool HasFourth(int rootClass, int* tested = nullptr) const;
    // exact: some note sounds the value; else some note has its pitch class.
    bool ContainsPitch(int value, bool exact) const;
    // 0 for an entry without notes.
    uint8_t LowestPitch() const;
    uint8_t HighestPitch() const;

    // Voicing and fingering (TrackVoicing.cpp, TrackFingering.cpp,
    // TrackGripVoicing.cpp). New notes have velocity 0 and mark 0 unless said.

    // AddNote, taken back (false) when the list is then not playable.
    bool AddNoteIfPlayable(uint8_t string, uint8_t fret);
    // Places the pitches, lowest fret then lowest string first, each on a
    // free string (mark 4, its velocity) so that the list stays playable;
    // depth first. False, and the entry unchanged, when no placing works.
    bool FitNotes(const uint8_t* pitches, const uint8_t* velocities, int count);
    // FitNotes of the other entry's first six notes (pitches in its tuning).
    bool FitNotesOf(const TrackEntry& other);
    // More than 3 notes with the root's fifth present: every free string
    // above the lowest played one gets the root, else the fifth, inside the
    // hand's window (open strings when the hand is up the neck).
    bool AddRootAndFifth();
    // 4 or more notes: free strings above the lowest played one get a chord
    // tone inside the hand's window (open strings when the hand is up the neck).
    void AddChordTones();
    // 2 or more notes: fills one inner string gap with the root (else the
    // fifth) of root; completes the open C shape's string 2.
    void FillInnerStrings(uint8_t velocity);
    // Notes above limit drop an octave onto string 0, or go when that octave
    // already sounds. A note whose lower octave lies below string 0 stays.
    // Returns the note count.
    int FoldHighNotes(int limit);
    // Refingers the first six notes with the grip search (FindGripsAnywhere);
    // drops notes (lowest pitch, last note) until a grip exists. reference:
    // the frets to stay near, or null.
    bool RefingerWithGrips(const TrackNoteList* reference);
    // With a reference, every note takes reference->NearestPosition; without,
    // the highest string that reaches it.
    void MoveToStrings(const TrackEntry* reference);
    // The place of the pitch (frets 0..22, this entry's tuning) nearest one
    // of this entry's notes; string 0 fret 0 when there is none.
    StringPosition NearestPosition(int32_t pitch) const;
    // Moves the note (pitch in this entry's tuning) to NearestPosition, when
    // one was found.
    void MoveNoteNearest(TrackNote& note) const;
    // FindGrips of the first six notes' pitches.
    void GripsOfNotes(std::vector<Grip>& out) const;
    // Replaces the notes by FindNearestGrip of the first six pitches near the
    // reference's frets (velocity 100, mark 4); no notes when none is found.
    void ApplyNearestGrip(const TrackNoteList& reference);

private:
    bool FindNearestPosition(int32_t pitch, StringPosition& found) const;
    // The pitches (and, when given, velocities) of the first six notes, in
    // list order; returns their count.
    int FirstSixNotes(uint8_t* pitches, uint8_t* velocities = nullptr) const;
};
