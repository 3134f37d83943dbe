#pragma once

#include <cstdint>
#include <cstring>

#include "core/NoteMask.h"

// One note-set hypothesis of the explain-away search.
struct NoteHypothesis
{
    int32_t createdAtHop;  // the search's hop counter when the record was made
    NoteMask previousMask; // mask of the seed it grew from
    NoteMask mask;         // the notes it says are sounding
    double score;          // higher is better
    uint8_t age[64];       // by note slot (note - 28): consecutive hops in the line, saturating at 255
    float energy[6][11];   // per note of the mask (ascending): harmonics 1..11
};

// At most 25 hypotheses; a record is only added while count is at most 24.
struct HypothesisList
{
    static constexpr int kCapacity = 25;

    NoteHypothesis records[kCapacity];
    int32_t count = 0;

    HypothesisList() { Clear(); }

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
