#pragma once

#include <cstdint>

// The chord a set of pitch classes spells, read the one way both chord namers
// of the guitar track use (the track entry's and the grip's): every present
// class is tried as the root, the highest rank wins and equal ranks keep the
// lower class. Pure; any thread.

enum class ChordQuality : uint8_t
{
    Major,
    Seventh,
    MajorSeventh,
    Ninth,
    Sixth,
    SixNine,
    AddNine,
    SusTwo,
    SusFour,
    Minor,
    MinorSeventh,
    MinorSixth,
    MinorNinth,
    Diminished,
    Augmented,
    SeventhFlatFive,
};

struct ChordReading
{
    int root = -1; // -1 when no class reads as a root (rank 0)
    ChordQuality quality = ChordQuality::Major;
    int rank = 0; // 5 ninth; 4 sevenths, 6-9, add9, m6, m9, 7b5, aug; 3 sixth, minor, sus, dim; 2 major
};

// extended reads sevenths, sixths, ninths, sus, dim, aug and 7b5; without it
// only the major and minor triads (and a fifth alone as major).
ChordReading ReadChord(const bool present[12], bool extended);

// The quality named after a lone root (no reading): minor when its minor third
// is present and its major third is not, else major.
ChordQuality LoneRootQuality(const bool present[12], int root);
