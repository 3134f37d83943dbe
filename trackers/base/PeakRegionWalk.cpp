/*
 * Labels every bin of a spectrum with the index of its peak region, reusing two lists between
 * calls.
 */
#include "trackers/base/PeakRegionWalk.h"

#include "core/DspHelpers.h"

#include <cstddef>

PeakRegionWalk::PeakRegionWalk()
{
    starts.reserve(kBins);
    peaks.reserve(kBins);
}

void PeakRegionWalk::Build(const float* spectrum, Map& map)
{
    starts.clear();
    peaks.clear();
    FindPeakRegions(spectrum, kBins, starts, peaks);
    map.fill(0);
    const int regions = static_cast<int>(starts.size());
    for (int k = 0; k < regions; ++k)
    {
        // The last region runs to bin 2047: starts 5 and 9 give bins 5..8 index 0 and 9..2047
        // index 1.
        const int end = k + 1 < regions ? starts[static_cast<size_t>(k + 1)] : kBins;
        for (int b = starts[static_cast<size_t>(k)]; b < end && b < kBins; ++b)
            map[static_cast<size_t>(b)] = k;
    }
}
