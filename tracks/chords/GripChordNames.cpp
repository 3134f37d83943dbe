/*
 * Turns notes or frets into constant chord names and cuts a name into root and kind. Frets become
 * a note mask in standard tuning, the mask becomes twelve pitch-class flags, and the chord reading
 * of those flags selects a row and column of the name table. The returned pointers refer to that
 * table, so callers may keep them.
 */
#include "tracks/chords/GripChordNames.h"

#include "core/StringTuning.h"
#include "tracks/model/ChordReading.h"

// Adjacent string literals join at compile time. The suffixes must stay in GripChordType order,
// because the type is the column index.
#define TONVIK_GRIP_NAMES(root)                                                                                        \
    {                                                                                                                  \
        root, root "7", root "maj7", root "9", root "6", root "6-9", root "add9", root "sus2", root "sus4", root "?",  \
            root "m", root "m7", root "m6", root "m9", root "dim", root "aug", root "7b5"                              \
    }

const char* const GripChordNames[12][kGripChordTypes] = {
    TONVIK_GRIP_NAMES("C"),  TONVIK_GRIP_NAMES("C#"), TONVIK_GRIP_NAMES("D"),  TONVIK_GRIP_NAMES("D#"),
    TONVIK_GRIP_NAMES("E"),  TONVIK_GRIP_NAMES("F"),  TONVIK_GRIP_NAMES("F#"), TONVIK_GRIP_NAMES("G"),
    TONVIK_GRIP_NAMES("G#"), TONVIK_GRIP_NAMES("A"),  TONVIK_GRIP_NAMES("A#"), TONVIK_GRIP_NAMES("B"),
};

#undef TONVIK_GRIP_NAMES

namespace
{
// GripChordType of each ChordQuality, in its order.
const uint8_t kGripTypeOfQuality[] = {kGripMajor,      kGripSeventh,    kGripMajorSeventh, kGripNinth,
                                      kGripSixth,      kGripSixNine,    kGripAddNine,      kGripSusTwo,
                                      kGripSusFour,    kGripMinor,      kGripMinorSeventh, kGripMinorSixth,
                                      kGripMinorNinth, kGripDiminished, kGripAugmented,    kGripSeventhFlatFive};
} // namespace

const char* NameGripChord(NoteMask mask, bool full, uint8_t& root, uint8_t& type)
{
    if (mask == 0)
    {
        type = 0;
        return nullptr;
    }
    bool present[12] = {};
    // Each round removes the lowest note, and octaves fall together: notes 40 and 52 both set flag
    // 4.
    for (NoteMask rest = mask; rest != 0; rest = NoteMaskWithoutLowest(rest))
        present[NoteMaskLowestNote(rest) % 12] = true;

    ChordReading reading = ReadChord(present, full);
    // A reading of rank 0 supplies no root, so the lowest sounding note becomes the root: note 40
    // gives 4, E.
    if (reading.rank == 0)
    {
        reading.root = NoteMaskLowestNote(mask) % 12;
        reading.quality = LoneRootQuality(present, reading.root);
    }
    root = uint8_t(reading.root);
    type = kGripTypeOfQuality[size_t(reading.quality)];
    return GripChordNames[root][type];
}

const char* ChordNameOfFrets(const uint8_t* frets)
{
    StringTuning standard;
    standard.SetStandard();
    NoteMask mask = 0;
    for (int s = 0; s < kGripStrings; ++s)
        if (frets[s] != kGripNotPlayed)
            mask |= NoteMaskBit(standard.NoteAt(uint8_t(s), frets[s]));
    uint8_t root = 0, type = 0;
    return NameGripChord(mask, true, root, type);
}

SplitName SplitChordName(const juce::String& name)
{
    SplitName split{"X", "Y"};
    if (name.isEmpty())
        return split;
    // Reading past the end gives 0, so a one-letter name is cut after its letter and leaves an
    // empty kind.
    auto at = [&](int i) { return i < name.length() ? name[i] : juce::juce_wchar(0); };
    const bool cutAfterTwo = at(1) == '#' || at(2) == '#' || at(1) == 'b' || at(2) == 'b';
    const int cut = cutAfterTwo ? 2 : 1;
    split.root = name.substring(0, cut);
    split.kind = name.substring(cut);
    return split;
}
