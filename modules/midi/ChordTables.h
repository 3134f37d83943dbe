#pragma once

#include "core/NoteMask.h"

#include <cstdint>
#include <string>

// Chord names from sounding pitch classes: 42 chord templates with their
// suffixes (index-aligned; entry 41 is the empty template that names a lone
// note by its root), and the matching that tries every sounding pitch class
// as the root against a major key.
//
// Pitch classes here count from A: 0 = A, 1 = Bb, ..., 3 = C, ..., 11 = Ab; a
// MIDI note n has the class (n + 3) mod 12.
//
// The tables are constants: every function may be called from any thread,
// and none allocates except ChordNameText, which builds a string (render
// thread only).

constexpr int kChordTemplateCount = 42;
constexpr int kChordEmptyTemplate = 41;

// One way to name a chord: the root, the template and how well they fit.
struct ChordCandidate
{
    uint16_t root = 0;    // pitch class 0..11
    uint16_t templ = 0;   // template index 0..41
    uint16_t extra = 0;   // chord tones the template lacks
    uint16_t missing = 0; // template tones the chord lacks
    uint16_t size = 0;    // tones of the template
};

// At most one candidate per sounding pitch class, held in place so that
// naming a chord on the audio thread never allocates.
struct ChordCandidateList
{
    static constexpr int kCapacity = 12;
    ChordCandidate items[kCapacity];
    int count = 0;

    void Clear() { count = 0; }
    void Append(const ChordCandidate& c)
    {
        if (count < kCapacity)
            items[count++] = c;
    }
};

// The set with bit (note - 28) set for each of the six notes, the bit index
// taken modulo 64; equal notes set one bit.
NoteMask MakeNoteMask(int a, int b, int c, int d, int e, int f);

// Template k (0..41) as a NoteMask: interval i above the root is note 48 + i
// (bit 20 + i). 0 for an index outside the table.
NoteMask ChordTemplate(int k);
// Suffix of template k ("" for k = 0 and 41, "m7", "dim11", ...); "" outside.
const char* ChordSuffix(int k);

// Name of the pitch class value mod 12 ("A", "Bb", ..., "Ab").
const char* PitchClassName(int64_t value);
// Root name followed by the template's suffix: root 5, template 12 is "Dm7".
std::string ChordNameText(const ChordCandidate& candidate);

// Key penalty of a root in a major key, in tenths: 0 for the key itself,
// 1 for its fifth, 2 for its third, 3 for its second and minor seventh, 4
// for any other root.
int ChordKeyPenaltyTenths(int key, int root);
// Score of a candidate in a key: key penalty + (extra + missing) / size (the
// empty template: 1 when anything differs, else 0), in exact units of 1/600
// so that equal scores compare equal.
int ChordScore600(const ChordCandidate& candidate, int key);

// Scores all 42 templates for the root and the interval set (bit i set for
// each interval i, 1..11, above the root) and appends the best-fitting one
// (lowest score; ties keep the lower index) when it differs from the
// intervals by at most 2 tones.
void MatchChordTemplates(int key, int root, uint32_t intervals, ChordCandidateList& out);

// Empties out, then tries each sounding pitch class (value mod 12 of the
// count note values) in ascending order as the root.
void FindChordNames(ChordCandidateList& out, int key, const int64_t* values, int count);

// Index of the candidate with the lowest score in the key (ties keep the
// earlier one, that is the lower root); -1 for an empty list.
int ChooseChordCandidate(const ChordCandidateList& list, int key);
