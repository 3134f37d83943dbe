#pragma once

#include "core/NoteMask.h"

#include <cstdint>
#include <vector>

constexpr int kMaxStrings = 7;
constexpr int kGripStrings = 6;
constexpr uint8_t kGripNotPlayed = 255;

// A place on the neck: a string (0 = lowest) and a fret (0 = open).
struct StringPosition
{
    uint8_t string = 0;
    uint8_t fret = 0;
};

// The instrument's strings: open notes (lowest string first) and a
// transposition. Note arithmetic is byte arithmetic (modulo 256). Callers
// index strings below stringCount; the queries do not check the index.
struct StringTuning
{
    uint8_t stringCount = 0; // 0 to 7
    uint8_t openNote[kMaxStrings] = {};
    int8_t offset = 0; // semitones added to every open string
    uint8_t spare = 0;

    // Six strings 40 45 50 55 59 64 (69 in the seventh place), offset 0.
    void SetStandard();
    uint8_t NoteAt(uint8_t string, int32_t fret) const;
    // NoteAt for any position record with `string` and `fret` bytes (a
    // track note, a position of a list).
    template <typename Position>
    uint8_t NoteAtPosition(const Position& position) const
    {
        return NoteAt(uint8_t(position.string), int32_t(position.fret));
    }
    int32_t OpenNote(uint8_t string) const;
    int32_t FretOf(uint8_t string, uint8_t note) const;
    // Lowest sounding open string; 255 without strings.
    uint8_t LowestNote() const;
    // Whether the notes can be fingered together.
    bool IsPlayable(NoteMask mask) const;
    // Replaces the list with every place of the pitch at frets 0 to 22, one
    // per string that reaches it, lowest string first. Allocates.
    void ListPositions(int32_t pitch, std::vector<StringPosition>& out) const;
    // The highest string whose open note (offset included) is at or below
    // the pitch; 0 when the pitch lies below every string.
    uint8_t HighestStringFor(int32_t pitch) const;
    // The pitch's fret on HighestStringFor; 0 below every string.
    int32_t FretOnHighestString(int32_t pitch) const;
};

static_assert(sizeof(StringTuning) == 10, "StringTuning layout");

// One way to finger a set of notes: the fret of each string from the lowest
// (string 0), 0 = open, 255 = not played.
struct Grip
{
    uint8_t fret[kGripStrings] = {kGripNotPlayed, kGripNotPlayed, kGripNotPlayed,
                                  kGripNotPlayed, kGripNotPlayed, kGripNotPlayed};

    bool operator==(const Grip& other) const;
    bool operator!=(const Grip& other) const { return !(*this == other); }
};

static_assert(sizeof(Grip) == 6, "Grip layout");

// The search cost FindGrips orders its grips by: the sum of the played frets,
// plus the reach from the lowest played fret (open strings included, at most
// 22) to the highest when it exceeds 5.
int32_t GripCost(const Grip& grip);

// Appends every acceptable grip for the notes (each on a string of its own,
// frets 0 to 23, fretted strings within 4 frets), best first. Seven or more
// notes give nothing. Heap work: not for the audio thread.
void FindGrips(const StringTuning& tuning, const uint8_t* notes, int32_t noteCount, std::vector<Grip>& out);
