#pragma once

#include "core/NoteMask.h"

#include <juce_core/juce_core.h>

#include <cstdint>

// Names the chord a set of notes or a grip sounds: a root pitch class and one
// of the 17 grip chord types, as a constant text of GripChordNames that lives
// for the whole run (a ChordGrip keeps a pointer to it). Pure functions of
// their arguments and the constant table: any thread may call them.

enum GripChordType : uint8_t
{
    kGripMajor = 0,
    kGripSeventh = 1,
    kGripMajorSeventh = 2,
    kGripNinth = 3,
    kGripSixth = 4,
    kGripSixNine = 5,
    kGripAddNine = 6,
    kGripSusTwo = 7,
    kGripSusFour = 8,
    kGripUnknown = 9, // "?", never produced
    kGripMinor = 10,
    kGripMinorSeventh = 11,
    kGripMinorSixth = 12,
    kGripMinorNinth = 13,
    kGripDiminished = 14,
    kGripAugmented = 15,
    kGripSeventhFlatFive = 16,
};

constexpr int kGripChordTypes = 17;

// Root name (sharps: "C", "C#", ... "B") + type suffix, by root and type.
extern const char* const GripChordNames[12][kGripChordTypes];

// The chord of the mask's pitch classes; null for an empty mask (root left
// as it was, type 0). full names every type; without it only triads.
const char* NameGripChord(NoteMask mask, bool full, uint8_t& root, uint8_t& type);
// NameGripChord (full) of the played strings' notes in standard tuning;
// null when no string is played. frets: six, 255 = not played.
const char* ChordNameOfFrets(const uint8_t* frets);

// A chord name cut after its root: "G#m7" gives "G#" and "m7". An empty name
// gives "X" and "Y".
struct SplitName
{
    juce::String root;
    juce::String kind;
};
SplitName SplitChordName(const juce::String& name);
