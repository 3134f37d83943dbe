#pragma once

#include "core/StringTuning.h"

#include <juce_core/juce_core.h>

#include <cstdint>

class TrackNoteList;

// A named guitar chord voicing: six frets (string 0 the low E, 0 open,
// 255 not played) under a constant chord-name text, with a text and a value
// carried along. A plain copyable value; the name is never owned (it points
// into the dictionary or GripChordNames, both alive for the whole run).
// Used by one thread at a time.
struct ChordGrip
{
    const char* name = nullptr;
    uint8_t frets[kGripStrings] = {kGripNotPlayed, kGripNotPlayed, kGripNotPlayed,
                                   kGripNotPlayed, kGripNotPlayed, kGripNotPlayed};
    juce::String text;
    int32_t value = 0;

    // No name, nothing played.
    ChordGrip() = default;
    ChordGrip(const char* name, const uint8_t* frets);
    ChordGrip(const char* name, uint8_t f0, uint8_t f1, uint8_t f2, uint8_t f3, uint8_t f4, uint8_t f5);
    ChordGrip(const char* name, const uint8_t* frets, const juce::String& text);
    // No name, nothing played, the text.
    explicit ChordGrip(const juce::String& text);
    // The other grip's name and frets with this text; value 0.
    ChordGrip(const ChordGrip& other, const juce::String& text);
    // Named after the chord the frets sound in standard tuning.
    ChordGrip(const uint8_t* frets, const juce::String& text);

    // [f0 .. f5, text]; a string not played gives -1.
    juce::var ToVar() const;
    // The inverse of ToVar: each of the first six elements as a byte (-1 is
    // 255), the seventh as the text, named by ChordNameOfFrets. Missing
    // elements read as nothing played and an empty text.
    static ChordGrip FromVar(const juce::var& v);
    // The first note's fret on each string 0..5; nothing played without a list.
    static ChordGrip FromNoteList(const TrackNoteList* list);

    bool HasSameFrets(const ChordGrip& other) const;
    bool HasOtherFrets(const ChordGrip& other) const { return !HasSameFrets(other); }
    bool IsPlayed() const;
    // -1 when nothing is played.
    int LowestFret() const;
    int LowestNote(const StringTuning& tuning) const;
    // Per string: 0 played in neither, 1 in one, else the fret difference.
    int Distance(const ChordGrip& other) const;
    // GripPositionCode of the only played string; 0 for none or several.
    int SinglePositionCode() const;
    bool IsSingleNote() const { return SinglePositionCode() != 0; }
    // The six position codes, string 0 in the lowest byte.
    uint64_t PositionKey() const;
    // True when the text holds a character other than '-'.
    bool HasText() const;

    Grip AsGrip() const;
    // The notes of the played strings in standard tuning, string 0 up;
    // returns their count.
    int NotesInStandardTuning(uint8_t* notes) const;

    // A copy of grip (name, text and value kept) with the frets FindNearestGrip
    // picks, in standard tuning, for its notes near the reference's frets;
    // nothing played when it picks none. Heap work inside.
    static ChordGrip RevoiceNear(const ChordGrip& grip, const ChordGrip& reference);
};

// The sum of the played frets (open and unplayed strings add 0).
int GripFretSum(const ChordGrip& grip);

// 22 x string + fret + 2 (fret 0 to 20); a string not played (fret -1 or
// 255) gives 22 x string + 1.
int GripPositionCode(int string, int fret);
