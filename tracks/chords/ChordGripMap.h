#pragma once

#include "tracks/chords/ChordGrip.h"

#include <juce_core/juce_core.h>

#include <map>
#include <vector>

// Every dictionary chord name with its grips in standard tuning: the
// dictionary voicings plus every other grip FindGrips finds for their notes,
// each fret pattern once, lowest fret sum first. Built once by its owner
// (heap work, off the audio thread) and read-only afterwards, so readers need
// no lock.
using ChordGripMap = std::map<juce::String, std::vector<ChordGrip>>;

// Fills an empty map: one key per dictionary name (192).
void BuildChordGripMap(ChordGripMap& map);

// Root 0..11 = A A# B C C# D D# E F F# G G#; kind -1 = the root note alone
// on one of the lowest three strings, 0..15 = a ChordGripKind; voicing: the
// place in the chord's list (negative = 0). A name the map lacks, a voicing
// beyond its list or a kind outside -1..15 gives the empty grip.
ChordGrip GripForChord(const ChordGripMap& map, int root, int kind, int voicing);

// Every FindGrips grip of the grip's notes in standard tuning, in FindGrips'
// order, named as the given grip.
std::vector<ChordGrip> GripAlternatives(const ChordGrip& grip);
