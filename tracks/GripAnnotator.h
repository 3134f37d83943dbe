#pragma once

#include "tracks/LiveTrackAnnotator.h"

// Groups the notes whose onsets lie close together (a strummed or picked
// chord: at most 24 notes within 100 ms) by best-first search over
// LiveGripState, and writes each event's segment number (from 1) into its
// group. Track thread, list lock held; the list must not be empty.
class GripAnnotator : public LiveTrackAnnotator
{
public:
    bool Annotate(LiveTrack& track, bool force) override;
};
