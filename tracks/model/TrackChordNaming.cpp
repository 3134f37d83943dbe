/*
 * Works out the root and chord type of one entry from its sounding notes and answers which
 * intervals it holds. NameChord reads the set of pitch classes, while FindRoot weighs the notes in
 * their order and decides only between major and minor. Both store their result in root and
 * chordType, from which ChordName, RootName and ChordSuffix later make text. The interval tests
 * all end in ContainsPitch and change nothing in the entry.
 */
#include "tracks/model/ChordReading.h"
#include "tracks/model/PitchClasses.h"
#include "tracks/model/TrackEntry.h"

#include <algorithm>

namespace
{
constexpr int kMaxRootNotes = 12;

// present[c] for every pitch class c sounded by a note of the entry.
struct ClassSet
{
    bool present[12] = {};
};

ClassSet ClassesOf(const TrackEntry& e)
{
    ClassSet set;
    // Octaves and doubled notes fall into one class; empty slots are skipped.
    for (const TrackNote* n : e.notes)
        if (n != nullptr)
            set.present[e.tuning.NoteAtPosition(*n) % 12] = true;
    return set;
}

// TrackChordType of each ChordQuality, in its order.
const uint8_t kTrackTypeOfQuality[] = {kChordMajor,      kChordSeventh,    kChordMajorSeventh, kChordNinth,
                                       kChordSixth,      kChordSixNine,    kChordAddNine,      kChordSusTwo,
                                       kChordSusFour,    kChordMinor,      kChordMinorSeventh, kChordMinorSixth,
                                       kChordMinorNinth, kChordDiminished, kChordAugmented,    kChordSeventhFlatFive};
} // namespace

juce::String TrackEntry::NameChord(bool extended)
{
    const ClassSet classes = ClassesOf(*this);
    const ChordReading reading = ReadChord(classes.present, extended);
    if (reading.rank > 0)
    {
        root = uint16_t(reading.root);
        // The quality is a place in the table, not a code: place 9 holds kChordMinor, whose code
        // is 10.
        chordType = kTrackTypeOfQuality[size_t(reading.quality)];
        return TrackChordName(reading.root, chordType);
    }
    // No reading: the lowest note's class alone (its type may still be minor).
    const int lowest = notes.isEmpty() ? 0 : LowestPitch() % 12;
    root = uint16_t(lowest);
    chordType = kTrackTypeOfQuality[size_t(LoneRootQuality(classes.present, lowest))];
    // Only the root is returned, even if the stored type is minor; ChordName adds the suffix.
    return ::RootName(lowest);
}

int TrackEntry::FindRoot(const uint8_t* scale)
{
    int classes[kMaxRootNotes];
    int count = 0;
    for (const TrackNote* n : notes)
    {
        if (n == nullptr)
            continue;
        // Doubled notes count one by one, since classes keeps each note's place.
        if (count == kMaxRootNotes)
            return 0; // more than 12 notes
        classes[count++] = tuning.NoteAtPosition(*n) % 12;
    }
    // These exits leave root and chordType as they were. The 0 returned looks the same as a root
    // of C.
    if (kind == kBeat || count == 0)
        return 0;
    if (count == 1)
    {
        root = uint16_t(classes[0]);
        chordType = kChordMajor;
        return classes[0];
    }

    // -1 means undecided, so the twelve-class guess below still runs.
    int rootClass = -1;
    if (scale != nullptr)
    {
        int degrees[kMaxRootNotes];
        bool allInScale = true;
        for (int i = 0; i < count && allInScale; ++i)
        {
            // scale must point to seven pitch classes. A single note outside it ends the loop and
            // drops the degree method for the whole entry.
            const uint8_t* at = std::find(scale, scale + 7, uint8_t(classes[i]));
            allInScale = at != scale + 7;
            degrees[i] = int(at - scale);
        }
        if (allInScale)
        {
            int weights[7];
            // The guess is a degree and scale turns it back into a class: in 0, 2, 4, 5, 7, 9, 11,
            // degree 4 becomes 7.
            rootClass = Mod12(scale[RootOfDegrees(count, degrees, weights)]);
        }
    }
    if (rootClass < 0)
    {
        int weights[12];
        rootClass = RootOfPitchClasses(count, classes, weights);
    }
    chordType = HasMinorThird(rootClass) ? kChordMinor : kChordMajor;
    root = uint16_t(rootClass);
    return rootClass;
}

juce::String TrackEntry::ChordName() const
{
    return TrackChordName(root, chordType);
}

juce::String TrackEntry::RootName() const
{
    return ::RootName(root);
}

juce::String TrackEntry::ChordSuffix() const
{
    return ChordTypeSuffix(chordType);
}

bool TrackEntry::HasInterval(int rootClass, int interval, int* tested) const
{
    // Wraps past the octave: root 10 with interval 4 tests class 2. tested receives that class
    // whether or not it sounds.
    const int wanted = Mod12(rootClass + interval);
    if (tested != nullptr)
        *tested = wanted;
    return ContainsPitch(wanted, false);
}

bool TrackEntry::HasFifth(int rootClass, int* tested) const
{
    return HasInterval(rootClass, 7, tested);
}

bool TrackEntry::HasMajorThird(int rootClass) const
{
    return HasInterval(rootClass, 4);
}

bool TrackEntry::HasMinorThird(int rootClass) const
{
    return HasInterval(rootClass, 3);
}

bool TrackEntry::HasMinorSeventh(int rootClass, int* tested) const
{
    return HasInterval(rootClass, 10, tested);
}

bool TrackEntry::HasSecond(int rootClass, int* tested) const
{
    return HasInterval(rootClass, 2, tested);
}

bool TrackEntry::HasFourth(int rootClass, int* tested) const
{
    return HasInterval(rootClass, 5, tested);
}

bool TrackEntry::ContainsPitch(int value, bool exact) const
{
    for (const TrackNote* n : notes)
    {
        if (n == nullptr)
            continue;
        const int pitch = tuning.NoteAtPosition(*n);
        // With exact, 64 does not match 76; without it both are class 4 and match.
        if (exact ? pitch == value : pitch % 12 == Mod12(value))
            return true;
    }
    return false;
}

uint8_t TrackEntry::LowestPitch() const
{
    // -1 marks that no note was seen yet, so a real pitch of 0 still counts as lowest. An entry
    // without notes gives 0.
    int lowest = -1;
    for (const TrackNote* n : notes)
        if (n != nullptr)
            lowest = lowest < 0 ? tuning.NoteAtPosition(*n) : std::min<int>(lowest, tuning.NoteAtPosition(*n));
    return uint8_t(std::max(lowest, 0));
}

uint8_t TrackEntry::HighestPitch() const
{
    int highest = 0;
    for (const TrackNote* n : notes)
        if (n != nullptr)
            highest = std::max<int>(highest, tuning.NoteAtPosition(*n));
    return uint8_t(highest);
}
