#pragma once

#include "tracks/model/Track.h"

#include <utility>
#include <vector>

// Tracks for the annotator tests: note entries given as (string, fret)
// places, 100 ms apart, in standard tuning.
namespace AnnotationTest
{
using Place = std::pair<int, int>; // string, fret
using Chord = std::vector<Place>;

inline TrackEntry NoteEntry(const Chord& places, int32_t time, uint8_t gripIndex = 0)
{
    TrackEntry e;
    e.time = time;
    e.gripIndex = gripIndex;
    for (const Place& p : places)
        e.notes.AddCopy(TrackNote(uint8_t(p.first), uint8_t(p.second), 90));
    return e;
}

// One entry per chord; gripIndexes (when given) per entry.
inline Track::Ptr TrackOf(const std::vector<Chord>& chords, const std::vector<int>& gripIndexes = {})
{
    Track::Ptr track(new Track(120));
    for (size_t i = 0; i < chords.size(); ++i)
        track->AppendEntry(
            NoteEntry(chords[i], int32_t(i) * 100, uint8_t(i < gripIndexes.size() ? gripIndexes[i] : 0)));
    return track;
}

inline std::vector<int> GripIndexes(const Track& track)
{
    std::vector<int> indexes;
    for (const TrackEntry* e : track.entries)
        indexes.push_back(e->gripIndex);
    return indexes;
}

// The finger of every note, entry by entry.
inline std::vector<std::vector<int>> Fingers(const Track& track)
{
    std::vector<std::vector<int>> fingers;
    for (const TrackEntry* e : track.entries)
    {
        fingers.emplace_back();
        for (const TrackNote* n : e->notes)
            fingers.back().push_back(n->finger);
    }
    return fingers;
}

inline std::vector<Place> PlacesOf(const TrackEntry& e)
{
    std::vector<Place> places;
    for (const TrackNote* n : e.notes)
        places.push_back({n->string, n->fret});
    return places;
}

// Pieces of the open C chord (x32010): all of it, its upper three notes, its
// lowest note.
inline const std::vector<Chord>& CShapes()
{
    static const std::vector<Chord> shapes = {
        {{1, 3}, {2, 2}, {3, 0}, {4, 1}, {5, 0}}, {{3, 0}, {4, 1}, {5, 0}}, {{1, 3}}};
    return shapes;
}

// n entries cycling through CShapes.
inline Track::Ptr CTrack(int n)
{
    std::vector<Chord> chords;
    for (int i = 0; i < n; ++i)
        chords.push_back(CShapes()[size_t(i) % CShapes().size()]);
    return TrackOf(chords);
}
} // namespace AnnotationTest
