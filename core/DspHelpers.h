#pragma once

#include <vector>

// Small numeric helpers of the spectral analysis. Reentrant; they touch only
// their arguments and never allocate (the peak lists grow within their
// reserved room).

// Middle value of three / five floats.
float Median3(float a, float b, float c);
float Median5(float a, float b, float c, float d, float e);

// Median of count floats (values unchanged): an even count is padded with the
// largest finite float, so the upper middle value results; 0 when count is
// below 1 or above 99. NaN values give an unspecified element, never a read
// outside the values.
float Median(const float* values, int count);

// Running-sum mean over width values: out[j] is the mean of the values from
// j - (width - 1 - width/2) to j + width/2, clipped to 0..count-1 with the
// divisor shrinking at the ends. Returns one past the last value taken in.
// Preconditions: width >= 1 and width/2 <= count.
int MovingAverage(const float* values, int count, int width, float* out);

// Peak scan of a curve: every peak appends the start of its region (the index
// after the latest valley, 0 before the first) to starts and its index to
// peaks. A two-sample flat top counts once, at its first sample.
void FindPeakRegions(const float* curve, int count, std::vector<int>& starts, std::vector<int>& peaks);

// Appends starts[1..] to ends, then end unless ends already ends with it.
void RegionEndsFromStarts(const std::vector<int>& starts, int end, std::vector<int>& ends);
