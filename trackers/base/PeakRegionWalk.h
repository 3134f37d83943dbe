#pragma once

#include <array>
#include <cstdint>
#include <vector>

// The peak-region map of a front-end spectrum, which the post-stages judge
// harmonics against: every bin 0..2047 gets the index of the peak region it
// lies in (regions numbered by ascending frequency from 0; a region starts one
// bin after the valley before its peak and ends where the next one starts;
// bins before the first region, and every bin of a flat spectrum, get 0).
//
// Build runs on the owner's analysis thread and allocates nothing: the walk's
// lists have their room reserved at construction.
class PeakRegionWalk
{
public:
    static constexpr int kBins = 2048;
    using Map = std::array<int32_t, kBins>;

    PeakRegionWalk();
    void Build(const float* spectrum, Map& map);

private:
    std::vector<int> starts, peaks;
};
