/*
 * Runs the annotation passes over one track in a fixed order.
 */
#include "tracks/model/AnnotateTrack.h"

#include "tracks/model/FingerAnnotator.h"
#include "tracks/model/GlobalGripAnnotator.h"
#include "tracks/model/RootAnnotator.h"
#include "tracks/model/Track.h"

namespace
{
// Tracks of this code get no fingers.
constexpr int16_t kUnfingeredTrackCode = 9;
} // namespace

bool AnnotateTrack(Track& track, bool keepGrips, bool keepFingers, bool keepRoots)
{
    // Each annotator is a temporary that dies with its statement, so its memory is released before
    // the next pass starts.
    GlobalGripAnnotator().Annotate(track, keepGrips);
    if (track.trackCode != kUnfingeredTrackCode)
        FingerAnnotator().Annotate(track, keepFingers);
    return RootAnnotator().Annotate(track, keepRoots);
}
