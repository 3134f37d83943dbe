/*
 * Runs the shared segment search with chord states; the flag changes nothing.
 */
#include "tracks/ChordAnnotator.h"

#include "tracks/LiveChordState.h"
#include "tracks/LiveSegmentation.h"

bool ChordAnnotator::Annotate(LiveTrack& track, bool)
{
    return SegmentLiveTrack<LiveChordState>(track, &TrackEvent::chord);
}
