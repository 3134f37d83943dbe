/*
 * Runs the shared segment search with grip states; the flag changes nothing.
 */
#include "tracks/GripAnnotator.h"

#include "tracks/LiveGripState.h"
#include "tracks/LiveSegmentation.h"

bool GripAnnotator::Annotate(LiveTrack& track, bool)
{
    return SegmentLiveTrack<LiveGripState>(track, &TrackEvent::group);
}
