#pragma once

#include "trackers/base/SpectralPeak.h"

// Total orders of peak lists for std::sort, which sorts without allocating
// (std::stable_sort may take a buffer from the heap). Ties fall back to the
// other field, so equal peaks keep the order a stable sort of a list found by
// ascending frequency would give them.
inline bool StrongestFirst(const SpectralPeak& a, const SpectralPeak& b)
{
    return a.magnitude != b.magnitude ? a.magnitude > b.magnitude : a.frequency < b.frequency;
}

inline bool LowestFirst(const SpectralPeak& a, const SpectralPeak& b)
{
    return a.frequency != b.frequency ? a.frequency < b.frequency : a.magnitude > b.magnitude;
}
