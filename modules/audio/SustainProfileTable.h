#pragma once

#include <cstdint>

// What a note frame's tone context points at as its sustain profile (no part
// of the program fills one yet): for MIDI notes 20 to 73 an optional matrix
// of at least kRows rows of 128 bytes; byte n (1 to 99) of a row is the level
// of partial n in steps of 0.4 dB, 250 meaning 0 dB. Read-only to its users.
struct SustainProfileTable
{
    static constexpr int kLowestNote = 20;
    static constexpr int kNotes = 54; // 20 to 73
    static constexpr int kRows = 501;
    static constexpr int kRowBytes = 128;

    const uint8_t* matrices[kNotes] = {}; // null: the note has none

    // The matrix of the note nearest to note that has one (ties to the lower
    // note), or null when none has.
    const uint8_t* Nearest(int note) const
    {
        const uint8_t* best = nullptr;
        int bestDistance = 0;
        for (int i = 0; i < kNotes; ++i)
        {
            if (matrices[i] == nullptr)
                continue;
            const int distance = note > kLowestNote + i ? note - kLowestNote - i : kLowestNote + i - note;
            if (best == nullptr || distance < bestDistance)
            {
                best = matrices[i];
                bestDistance = distance;
            }
        }
        return best;
    }
};
