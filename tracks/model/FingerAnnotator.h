#pragma once

#include "tracks/model/TrackAnnotator.h"

// Chooses one complete fingering per grip segment (the runs of equal
// gripIndex) so that the hand moves least along the track, by best-first
// search over FingerSearchState with FingeringTransitionCost as step cost,
// and writes every note's finger: the chosen cell's finger 1-4, or 0 for an
// open string, a note outside the hand's window or a segment without a hand
// position (entries 0 and 1 sharing segment 0 get 0). The final segment is
// chosen like every other one (leaving the track costs nothing). The grip
// summaries are rebuilt after a success. The search and its 100,000-node pool
// live for one call; the track is the search's own context, so tracks may be
// annotated on several threads at once.
class FingerAnnotator : public TrackAnnotator
{
public:
    // False, and every finger unchanged, for a tuning of more than six
    // strings or a failed search. keepExisting with any note already holding
    // finger 1-4: true and nothing changes (not even the summaries).
    bool Annotate(Track& track, bool keepExisting) override;
};
