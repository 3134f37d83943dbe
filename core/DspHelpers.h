#pragma once

#include <vector>

// Small numeric helpers of the spectral analysis. Reentrant; they touch only
// their arguments and never allocate (the peak lists grow within their
// reserved room).

// dst[i] += src[i] for i < count; nothing for count <= 0.
void AddFloats(float* dst, const float* src, int count);

// Scales the values so that their magnitudes sum to total; an all-zero (or
// NaN-summing) vector is left unchanged.
void NormalizeAbsSum(float* values, int count, float total);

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

// values[index] is strictly above both neighbours (a plateau is no maximum).
// The caller keeps 1 <= index <= count - 2.
bool IsLocalMaximum(const float* values, int index);

// Peak scan of a curve: every peak appends the start of its region (the index
// after the latest valley, 0 before the first) to starts and its index to
// peaks. A two-sample flat top counts once, at its first sample.
void FindPeakRegions(const float* curve, int count, std::vector<int>& starts, std::vector<int>& peaks);

// Appends starts[1..] to ends, then end unless ends already ends with it.
void RegionEndsFromStarts(const std::vector<int>& starts, int end, std::vector<int>& ends);

// State of the non-linear four-pole ladder low-pass. All zero at start except
// the sample rate, which the owner sets before the first sample.
struct LadderFilter
{
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0; // integrators
    double sampleRate = 0.0;
    double previousInput = 0.0;
    double lastCutoff = 0.0; // the cutoff that tuning was computed for
    double tuning = 0.0;     // tan(pi cutoff / sample rate)

    // One output sample: a zero-delay-feedback transistor ladder with
    // instantaneous non-linear gains. The DC gain is 1/(1 + 40/9 resonance).
    static double Process(LadderFilter& state, double input, double cutoff, double resonance);
};
