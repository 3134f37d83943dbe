#pragma once

class LiveTrack;

// One step of the live track's annotation: reads the track's events and
// writes some of their fields. Annotators hold no data between calls; the
// track's thread makes them for each pass and calls them under the track's
// list lock.
class LiveTrackAnnotator
{
public:
    virtual ~LiveTrackAnnotator() = default;
    // Whether the annotation was found; when not, the track is unchanged.
    // force is accepted for callers that ask for a fresh annotation; the
    // annotators always annotate the whole list.
    virtual bool Annotate(LiveTrack& track, bool force) = 0;
};
