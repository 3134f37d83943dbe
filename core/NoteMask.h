#pragma once

#include <cstdint>

// A set of MIDI notes as one 64-bit word: bit i stands for note 28 + i, so the
// set covers notes 28 (E1) to 91 (G6). Membership, removal and semitone
// neighbours (a shift by one bit) are plain bit operations.
using NoteMask = uint64_t;

constexpr int kNoteMaskLowestNote = 28;
constexpr int kNoteMaskHighestNote = 91;

// The bit of one note; 0 for a note the mask cannot hold.
constexpr NoteMask NoteMaskBit(int note)
{
    return (note >= kNoteMaskLowestNote && note <= kNoteMaskHighestNote) ? NoteMask(1) << (note - kNoteMaskLowestNote)
                                                                         : NoteMask(0);
}

constexpr bool NoteMaskHas(NoteMask mask, int note)
{
    return (mask & NoteMaskBit(note)) != 0;
}

inline int NoteMaskCount(NoteMask mask)
{
    return __builtin_popcountll(mask);
}

// Lowest and highest note of the set; -1 for an empty set.
inline int NoteMaskLowestNote(NoteMask mask)
{
    return mask == 0 ? -1 : kNoteMaskLowestNote + __builtin_ctzll(mask);
}

inline int NoteMaskHighestNote(NoteMask mask)
{
    return mask == 0 ? -1 : kNoteMaskLowestNote + 63 - __builtin_clzll(mask);
}

// The set with its lowest note removed (unchanged when empty).
constexpr NoteMask NoteMaskWithoutLowest(NoteMask mask)
{
    return mask & (mask - 1);
}
