/*
 * Builds the table of grips per chord name and looks chords up in it. The build first copies the
 * dictionary voicings, then adds the grips found for the same notes, and finally sorts each list
 * and removes repeated fret patterns. Lookups turn a root and kind into the dictionary's spelling
 * and pick a place in that sorted list, so a voicing number depends on the sort order.
 */
#include "tracks/chords/ChordGripMap.h"

#include "tracks/chords/ChordGripDictionary.h"
#include "tracks/chords/GripChordNames.h"

#include <algorithm>

void BuildChordGripMap(ChordGripMap& map)
{
    const ChordGrip* dictionary = ChordGripDictionary();
    for (const ChordGrip* g = dictionary; g->name != nullptr; ++g)
        map[juce::String(g->name)].push_back(*g);

    StringTuning standard;
    standard.SetStandard();
    std::vector<Grip> found;
    std::vector<ChordGrip>* list = nullptr;
    const char* listName = nullptr;
    for (const ChordGrip* g = dictionary; g->name != nullptr; ++g)
    {
        // Comparing name pointers only saves map lookups; equal text at another address is simply
        // looked up again. The list pointer stays valid because std::map does not move its values
        // on insertion.
        if (g->name != listName)
        {
            list = &map[juce::String(g->name)];
            listName = g->name;
        }
        uint8_t notes[kGripStrings];
        const int count = g->NotesInStandardTuning(notes);
        found.clear();
        FindGrips(standard, notes, count, found);
        for (const Grip& f : found)
            list->push_back(ChordGrip(g->name, f.fret));
    }

    for (auto& entry : map)
    {
        std::vector<ChordGrip>& grips = entry.second;
        // The stable sort keeps dictionary voicings, added first, ahead of found grips with the
        // same fret sum.
        std::stable_sort(grips.begin(), grips.end(),
                         [](const ChordGrip& a, const ChordGrip& b) { return GripFretSum(a) < GripFretSum(b); });
        std::vector<ChordGrip> unique;
        unique.reserve(grips.size());
        // The first grip of each fret pattern stays, so the sorted order survives.
        for (const ChordGrip& g : grips)
            if (std::none_of(unique.begin(), unique.end(), [&](const ChordGrip& u) { return u.HasSameFrets(g); }))
                unique.push_back(g);
        grips.swap(unique);
    }
}

namespace
{
const char* const kMapRootNames[12] = {"A", "A#", "B", "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#"};
// The dictionary spells these roots with flats.
const char* const kDictionaryRootNames[12] = {"A", "Bb", "B", "C", "Db", "D", "Eb", "E", "F", "Gb", "G", "G#"};

// The root note alone: string and fret by root index.
struct RootPlace
{
    int string;
    int fret;
};
const RootPlace kRootPlaces[12] = {{1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4}, {2, 0},
                                   {2, 1}, {0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}};
} // namespace

ChordGrip GripForChord(const ChordGripMap& map, int root, int kind, int voicing)
{
    const bool knownRoot = root >= 0 && root < 12;
    if (kind == -1)
    {
        ChordGrip single;
        if (knownRoot)
        {
            // Root 3 (C) plays string 1 at fret 3; an unknown root leaves the grip empty.
            single.frets[kRootPlaces[root].string] = uint8_t(kRootPlaces[root].fret);
            single.name = ChordNameOfFrets(single.frets);
        }
        return single;
    }
    if (kind < 0 || kind >= kChordGripKinds)
        return {};
    // An unknown root falls back to A. Root 1 with the minor kind looks up "Bbm", not "A#m", which
    // the dictionary does not spell that way.
    juce::String name = knownRoot ? kDictionaryRootNames[root] : kMapRootNames[0];
    name += ChordGripKindSuffix(kind);
    const auto found = map.find(name);
    const size_t place = size_t(std::max(voicing, 0));
    if (found == map.end() || place >= found->second.size())
        return {};
    return found->second[place];
}

std::vector<ChordGrip> GripAlternatives(const ChordGrip& grip)
{
    StringTuning standard;
    standard.SetStandard();
    uint8_t notes[kGripStrings];
    const int count = grip.NotesInStandardTuning(notes);
    std::vector<Grip> found;
    FindGrips(standard, notes, count, found);
    std::vector<ChordGrip> alternatives;
    alternatives.reserve(found.size());
    for (const Grip& f : found)
        alternatives.push_back(ChordGrip(grip.name, f.fret));
    return alternatives;
}
