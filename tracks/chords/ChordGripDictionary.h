#pragma once

#include "tracks/chords/ChordGrip.h"

#include <juce_core/juce_core.h>

// The built-in chord voicings: 588 grips for 192 chord names (12 roots x 16
// kinds, three voicings each, four for the "5" chords), then an end record
// with no name. Built once, on first use under C++'s guard for function
// statics, never changed afterwards: any thread may read it without a lock.

// The chord kinds a grip name is built from (root text + suffix).
enum ChordGripKind
{
    kGripKindMajor = 0,
    kGripKindMinor = 1,
    kGripKindDim = 2,
    kGripKindAug = 3,
    kGripKindFive = 4,
    kGripKindSeventh = 5,
    kGripKindMinorSeventh = 6,
    kGripKindMajorSeventh = 7,
    kGripKindDimSeventh = 8,
    kGripKindAugSeventh = 9,
    kGripKindNinth = 10,
    kGripKindMinorNinth = 11,
    kGripKindMajorNinth = 12,
    kGripKindSusTwo = 13,
    kGripKindSusFour = 14,
    kGripKindAddTwo = 15,
};

constexpr int kChordGripKinds = 16;
constexpr int kChordGripVoicings = 588;

// "" for the major kind, "m", "dim", ... "add2"; "" outside 0..15.
const char* ChordGripKindSuffix(int kind);

// The 589 records: the voicings in dictionary order, then the end record.
const ChordGrip* ChordGripDictionary();
// Makes sure the dictionary exists (cheap after the first call).
void BuildChordGripDictionary();
// The first voicing named exactly text (case-sensitive); null for none.
const ChordGrip* FindDictionaryGrip(const juce::String& text);
