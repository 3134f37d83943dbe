/*
 * Finds the cheapest division of the track into segments and numbers the entries by their place on
 * the solution path. Existing numbers can be kept instead, and both successful routes end by
 * rebuilding the summaries, which depend on gripIndex.
 */
#include "tracks/model/GlobalGripAnnotator.h"

#include "tracks/model/BestFirstSearch.h"
#include "tracks/model/GripSearchState.h"
#include "tracks/model/GripSummaries.h"
#include "tracks/model/Track.h"
#include "tracks/model/TrackSegmentSearch.h"

#include <algorithm>

bool GlobalGripAnnotator::Annotate(Track& track, bool keepExisting)
{
    if (track.tuning.stringCount > Fingering::kStrings)
        return false;
    if (keepExisting)
    {
        for (const TrackEntry* e : track.entries)
            if (e->gripIndex != 0 && e->gripIndex != 255)
            {
                BuildGripSummaries(track);
                return true;
            }
    }

    const int n = track.entries.size();
    BestFirstSearch<GripSearchState> search(track);
    if (!SearchTrackSegments(search, n))
        return false;
    const auto* node = search.GetSolutionStart();
    uint8_t segment = 0;
    // The bounds trim nodes reaching outside the track: the goal (n - 1, n) numbers only entry n -
    // 1.
    for (; node != nullptr; node = node->child, ++segment)
        for (int p = std::max(node->state.first, 0); p <= node->state.last && p < n; ++p)
            track.entries[p]->gripIndex = segment;
    // The nodes are read only before this call.
    search.FreeSolution();
    BuildGripSummaries(track);
    return true;
}
