/*
 * Holds a guitar grip as six fret bytes and answers questions about it, such as its lowest note,
 * its position codes and its form as a juce::var. A grip built from frets and a text takes its
 * name from the notes it sounds. Work that needs pitches goes through a StringTuning, either
 * standard or the caller's. Distance and revoicing are left to the shared grip functions, which
 * take the plain Grip made by AsGrip.
 */
#include "tracks/chords/ChordGrip.h"

#include "core/GripQueries.h"
#include "tracks/chords/GripChordNames.h"
#include "tracks/model/TrackNoteList.h"

#include <algorithm>

ChordGrip::ChordGrip(const char* n, const uint8_t* f) : name(n)
{
    // The caller's array must hold kGripStrings bytes; no length is passed along.
    std::copy(f, f + kGripStrings, frets);
}

ChordGrip::ChordGrip(const char* n, uint8_t f0, uint8_t f1, uint8_t f2, uint8_t f3, uint8_t f4, uint8_t f5)
    : name(n), frets{f0, f1, f2, f3, f4, f5}
{
}

ChordGrip::ChordGrip(const char* n, const uint8_t* f, const juce::String& t) : ChordGrip(n, f)
{
    // A constructor that delegates cannot also initialise members, so the text is assigned here.
    text = t;
}

ChordGrip::ChordGrip(const juce::String& t) : text(t)
{
}

ChordGrip::ChordGrip(const ChordGrip& other, const juce::String& t) : ChordGrip(other.name, other.frets, t)
{
}

ChordGrip::ChordGrip(const uint8_t* f, const juce::String& t) : ChordGrip(ChordNameOfFrets(f), f, t)
{
}

juce::var ChordGrip::ToVar() const
{
    juce::Array<juce::var> items;
    for (uint8_t f : frets)
        items.add(f == kGripNotPlayed ? -1 : int(f));
    items.add(text);
    return items;
}

ChordGrip ChordGrip::FromVar(const juce::var& v)
{
    uint8_t f[kGripStrings];
    for (int s = 0; s < kGripStrings; ++s)
        f[s] = s < v.size() ? uint8_t(int(v[s])) : kGripNotPlayed;
    // The name is worked out again from the frets, since ToVar stores neither name nor value; a
    // grip with nothing played comes back with a null name.
    return ChordGrip(f, v.size() > kGripStrings ? v[kGripStrings].toString() : juce::String());
}

ChordGrip ChordGrip::FromNoteList(const TrackNoteList* list)
{
    ChordGrip g;
    if (list != nullptr)
        list->FretsPerString(g.frets, kGripStrings);
    return g;
}

bool ChordGrip::HasSameFrets(const ChordGrip& other) const
{
    return std::equal(frets, frets + kGripStrings, other.frets);
}

bool ChordGrip::IsPlayed() const
{
    return std::any_of(frets, frets + kGripStrings, [](uint8_t f) { return f != kGripNotPlayed; });
}

int ChordGrip::LowestFret() const
{
    int lowest = -1;
    for (uint8_t f : frets)
        if (f != kGripNotPlayed && (lowest < 0 || f < lowest))
            lowest = f;
    return lowest;
}

int ChordGrip::LowestNote(const StringTuning& tuning) const
{
    // All strings are compared because a lower string can sound higher: fret 7 on string 0 lies
    // above open string 1 in standard tuning.
    int lowest = -1;
    for (int s = 0; s < kGripStrings; ++s)
    {
        if (frets[s] == kGripNotPlayed)
            continue;
        const int note = tuning.NoteAt(uint8_t(s), frets[s]);
        if (lowest < 0 || note < lowest)
            lowest = note;
    }
    return lowest;
}

int ChordGrip::Distance(const ChordGrip& other) const
{
    return GripDistance(AsGrip(), other.AsGrip());
}

int ChordGrip::SinglePositionCode() const
{
    int code = 0;
    for (int s = 0; s < kGripStrings; ++s)
    {
        if (frets[s] == kGripNotPlayed)
            continue;
        // Zero can mean "none yet" because a played string's code is at least 2. A second played
        // string ends the search.
        if (code != 0)
            return 0;
        code = GripPositionCode(s, frets[s]);
    }
    return code;
}

uint64_t ChordGrip::PositionKey() const
{
    uint64_t key = 0;
    // The highest code, string 5 at fret 20, is 132 and fits a byte. The widening comes before the
    // shift, which reaches 40 bits.
    for (int s = 0; s < kGripStrings; ++s)
        key |= uint64_t(GripPositionCode(s, frets[s]) & 0xff) << (8 * s);
    return key;
}

bool ChordGrip::HasText() const
{
    for (auto c : text)
        if (c != '-')
            return true;
    return false;
}

Grip ChordGrip::AsGrip() const
{
    Grip g;
    std::copy(frets, frets + kGripStrings, g.fret);
    return g;
}

int ChordGrip::NotesInStandardTuning(uint8_t* notes) const
{
    // The notes array needs room for kGripStrings entries, as all strings may be played.
    StringTuning standard;
    standard.SetStandard();
    int count = 0;
    for (int s = 0; s < kGripStrings; ++s)
        if (frets[s] != kGripNotPlayed)
            notes[count++] = standard.NoteAt(uint8_t(s), frets[s]);
    return count;
}

ChordGrip ChordGrip::RevoiceNear(const ChordGrip& grip, const ChordGrip& reference)
{
    StringTuning standard;
    standard.SetStandard();
    uint8_t notes[kGripStrings];
    const int count = grip.NotesInStandardTuning(notes);
    Grip nearest;
    FindNearestGrip(standard, nearest, notes, count, reference.AsGrip());
    ChordGrip result(grip);
    std::copy(nearest.fret, nearest.fret + kGripStrings, result.frets);
    return result;
}

int GripFretSum(const ChordGrip& grip)
{
    int sum = 0;
    for (uint8_t f : grip.frets)
        if (f != kGripNotPlayed)
            sum += f;
    return sum;
}

int GripPositionCode(int string, int fret)
{
    // Codes of neighbouring strings do not overlap up to fret 20: string 1 uses 23 (not played),
    // 24 (open) to 44, and string 2 begins at 45.
    if (fret < 0 || fret == kGripNotPlayed)
        return 22 * string + 1;
    return 22 * string + fret + 2;
}
