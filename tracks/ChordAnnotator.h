#pragma once

#include "tracks/LiveTrackAnnotator.h"

// Joins consecutive group runs into chord segments that one hand can finger
// (a pinned chord time always starts a segment) by best-first search over
// LiveChordState, and writes each event's segment number (from 1) into its
// chord. Runs once the groups are the runs of equal chord time. Track
// thread, list lock held; the list must not be empty.
class ChordAnnotator : public LiveTrackAnnotator
{
public:
    bool Annotate(LiveTrack& track, bool force) override;
};
