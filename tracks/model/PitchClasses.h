#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

// Pitch-class and scale-degree arithmetic, root names, the chord types of a
// track entry and the table of their names. Pure functions of their
// arguments; the name table is built once, under C++'s guard for function
// statics, so any thread may read it.

// Chord-type codes stored in a TrackEntry's chordType.
enum TrackChordType : uint8_t
{
    kChordMajor = 0,
    kChordSeventh = 1,
    kChordMajorSeventh = 2,
    kChordNinth = 3,
    kChordSixth = 4,
    kChordSixNine = 5,
    kChordAddNine = 6,
    kChordSusTwo = 7,
    kChordSusFour = 8,
    kChordSeventhSus = 9, // named, never produced by the namer
    kChordMinor = 10,
    kChordMinorSeventh = 11,
    kChordMinorSixth = 12,
    kChordDiminished = 13,
    kChordAugmented = 14,
    kChordSeventhFlatFive = 15,
    // The minor chord with an added ninth. Kept outside the sixteen codes of
    // the root x 16 name grid; its names follow that grid.
    kChordMinorNinth = 16,
};

constexpr int kTrackChordTypes = 16;
constexpr int kTrackChordNameCount = 12 * kTrackChordTypes;

// Non-negative remainders: Mod12(-1) is 11, Mod7(-1) is 6.
int Mod12(int value);
int Mod7(int value);
// Line-and-space steps from C0: 7 per octave, a sharp half a step above its
// natural (61 gives 35.5). A negative pitch that is not a whole number of
// octaves gives -1.
float StaffPosition(int pitch);
// Semitones of the major-scale degree (degree mod 7); -1 for a negative one.
int MajorScaleSemitone(int degree);
// The pitch class at that place of the circle of fourths from E, or from G
// with fromG; 0 for a place outside 0..11.
int FourthsTonic(int position, bool fromG);
// "C" .. "B" with sharps; "?" above 11 (and below 0).
juce::String RootName(int root);
// The chord type's suffix ("" major, "m7", ...); "" for an unknown code.
juce::String ChordTypeSuffix(int type);

// Root guesses: the index (into the given classes' space, 0..11 or 0..6) of
// the best-rooted class. classes[0] (degrees[0]) is the entry's first note and
// weighs most. weights receives every class's final weight. A count of 0
// gives 0.
int RootOfPitchClasses(int count, const int* classes, int weights[12]);
int RootOfDegrees(int count, const int* degrees, int weights[7]);

// Fills the chord-name table (at most once; later calls do nothing).
void BuildChordNameTable();
// Root name + suffix: from the table for a root 0..11 and a chord type
// (kChordMinorNinth included), else made on the spot ("?" root, "" suffix).
juce::String TrackChordName(int root, int type);
