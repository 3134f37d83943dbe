#pragma once

#include <cstdint>
#include <cstring>

#include "core/NoteMask.h"

struct SpectrumFrame;

// One note-set hypothesis of the explain-away search.
struct NoteHypothesis
{
    int32_t createdAtHop;  // the search's hop counter when the record was made
    NoteMask previousMask; // mask of the seed it grew from
    NoteMask mask;         // the notes it says are sounding
    double score;          // higher is better
    uint8_t age[64];       // by note slot (note - 28): consecutive hops in the line, saturating at 255
    float energy[6][11];   // per note of the mask (ascending): harmonics 1..11

    // Age of a MIDI note (0 outside the mask).
    uint8_t AgeOf(int note) const { return age[note - kNoteMaskLowestNote]; }

    // Whether every note of the mask at most ageLimit hops old still passes
    // ValidateNote against the rest of the mask in this hop.
    bool IsStillValid(SpectrumFrame& frame, int ageLimit) const;

    // Adjust one row of energies (by harmonic number, 1..11 used) of a note
    // against this record, the seed: the attack template never lets a harmonic
    // fall below the seed's, the decay template never lets it rise above.
    // False and no change when the seed does not hold the note.
    bool ApplyAttackTemplate(int note, float* row) const;
    bool ApplyDecayTemplate(int note, float* row) const;
};

// A fixed-size list of hypotheses; a record is only added while count is
// below the capacity.
template <int Capacity>
struct BasicHypothesisList
{
    static constexpr int kCapacity = Capacity;

    NoteHypothesis records[Capacity];
    int32_t count = 0;

    BasicHypothesisList() { Clear(); }

    void Clear()
    {
        std::memset(records, 0, sizeof(records));
        count = 0;
    }

    // Appends a cleared record and returns it; null when the list is full.
    NoteHypothesis* Append()
    {
        if (count > kCapacity - 1)
            return nullptr;
        NoteHypothesis* h = &records[count++];
        std::memset(h, 0, sizeof(*h));
        return h;
    }
};

// The polyphonic search's list: at most 25 hypotheses.
using HypothesisList = BasicHypothesisList<25>;
// The monophonic recogniser's list: at most 6.
using MonoHypothesisList = BasicHypothesisList<6>;
