#pragma once

#include "trackers/bass/BassPeakList.h"

#include <cstdint>

// Peak lists and peak regions of the bass analysis's 512-bin spectra. Pure
// functions on caller-owned arrays; nothing allocates.
namespace basspeaks
{
constexpr int kBins = 512;
constexpr int kMaxListPeaks = 20;

// The strict local maxima of bins 1..510 whose parabolic vertex lies above the
// -90 dB floor, at vertex frequency (bin x rate / 8192) and height; then
// sorted strongest first and masked with ratio (see TrimPeakList).
void BuildPeakList(const float* spectrum, double sampleRate, float maskingRatio, BassPeakList& out);

// Keeps at most 20 peaks, then drops the weakest while a stronger peak is
// more than ratio times louder than it after allowing for their distance as a
// frequency ratio, (magnitude ratio) / (frequency ratio) > ratio. The list
// must be sorted strongest first.
void TrimPeakList(BassPeakList& list, float maskingRatio);

// Labels every bin with the index of its peak region (valley to valley, in
// order of frequency; bins before the first region 0); returns the number
// of regions.
int LabelPeakRegions(const float* spectrum, int32_t labels[kBins]);
} // namespace basspeaks
