#pragma once

#include "tracks/chords/ChordGrip.h"

#include <initializer_list>

// A grip from six frets, string 0 first; -1 for a string not played.
inline ChordGrip GripWithFrets(std::initializer_list<int> frets, const char* name = nullptr)
{
    uint8_t f[kGripStrings];
    int s = 0;
    for (int x : frets)
        f[s++] = uint8_t(x < 0 ? kGripNotPlayed : x);
    return ChordGrip(name, f);
}
