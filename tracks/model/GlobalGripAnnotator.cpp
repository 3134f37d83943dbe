#include "tracks/model/GlobalGripAnnotator.h"

#include "tracks/model/BestFirstSearch.h"
#include "tracks/model/GripSearchState.h"
#include "tracks/model/GripSummaries.h"
#include "tracks/model/Track.h"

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
    search.SetStartAndGoal(GripSearchState(0, 1), GripSearchState(n - 1, n));
    while (search.Step() == BestFirstSearch<GripSearchState>::Searching)
    {
    }
    const auto* node = search.GetSolutionStart();
    if (node == nullptr)
        return false;
    uint8_t segment = 0;
    for (; node != nullptr; node = node->child, ++segment)
        for (int p = std::max(node->state.first, 0); p <= node->state.last && p < n; ++p)
            track.entries[p]->gripIndex = segment;
    search.FreeSolution();
    BuildGripSummaries(track);
    return true;
}
