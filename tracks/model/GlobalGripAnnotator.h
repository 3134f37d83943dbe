#pragma once

#include "tracks/model/TrackAnnotator.h"

// Divides a track into grip segments, runs of consecutive entries one hand
// shape can hold, choosing the division of least total cost by best-first
// search (GripSearchState), and numbers them in gripIndex from 0 in path
// order; the number is one byte and wraps after 255. Entries 0 and 1 always
// form segment 0 and the last entry the final segment. The grip summaries
// are rebuilt after a success. The search and its 100,000-node pool live for
// one call; the track is the search's own context, so tracks may be
// annotated on several threads at once.
class GlobalGripAnnotator : public TrackAnnotator
{
public:
    // False, and the track unchanged, for a tuning of more than six strings
    // or a failed search. keepExisting with any gripIndex other than 0 and
    // 255 present: only the grip summaries are rebuilt (true).
    bool Annotate(Track& track, bool keepExisting) override;
};
