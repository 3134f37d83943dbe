#pragma once

#include "tracks/model/TrackAnnotator.h"

// Names the chord of every grip segment (run of consecutive entries with the
// same gripIndex): all the run's notes, read in standard tuning whatever the
// track's tuning, go through TrackEntry::NameChord (extended), and every
// entry of the run that is not a beat gets that root and chordType. Before
// that the run's first entry takes the pitch class of its first note (in its
// own tuning) as root. Works with any tuning and always returns true.
class RootAnnotator : public TrackAnnotator
{
public:
    bool Annotate(Track& track, bool keepExisting) override;
};
