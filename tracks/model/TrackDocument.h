#pragma once

#include "tracks/model/Command.h"
#include "tracks/model/Track.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <map>

// Tracks that share one beat grid, with the pinned beats and the history of
// executed commands (newest last). A track's beats are matched across the
// tracks by beat number (a beat's root), which pinning expects to equal the
// beat's order in its track. The document holds its tracks; each track points
// back at it until the document goes. Used by one thread at a time, no lock.
class TrackDocument
{
public:
    TrackDocument() = default;
    ~TrackDocument();
    TrackDocument(const TrackDocument&) = delete;
    TrackDocument& operator=(const TrackDocument&) = delete;

    juce::OwnedArray<Command> history; // executed commands, newest last
    juce::Array<Track::Ptr> tracks;    // sharing the beat grid
    std::map<int32_t, int32_t> pins;   // beat order -> time; only the keys are read

    // Appends the track and makes this its document.
    void AddTrack(const Track::Ptr& track);
};
