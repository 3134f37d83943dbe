#pragma once

class Track;

// One annotation pass over a guitar track (grip segments, fingers, chord
// roots). Annotators hold no data; each call works on the track it is given
// and on the caller's thread, so passes over different tracks may run on
// different threads at once. Never on the audio thread (they allocate).
class TrackAnnotator
{
public:
    virtual ~TrackAnnotator() = default;
    // keepExisting: leave an annotation the track already has. True when the
    // track carries the annotation afterwards.
    virtual bool Annotate(Track& track, bool keepExisting) = 0;
};
