/*
 * Provides number routines for spectral analysis: scaling, medians, a moving average, peak search
 * and a non-linear low-pass. FindPeakRegions and RegionEndsFromStarts work as a pair: each region
 * ends where the next one starts, so the starts from the first call supply the ends in the second.
 * Both append, so the caller clears the lists between curves. The filter keeps its history in the
 * struct passed in, so each signal needs its own, fed sample by sample in order.
 */
#include "core/DspHelpers.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>

void AddFloats(float* dst, const float* src, int count)
{
    for (int i = 0; i < count; ++i)
        dst[i] += src[i];
}

void NormalizeAbsSum(float* values, int count, float total)
{
    float sum = 0.0f;
    for (int i = 0; i < count; ++i)
        sum += std::fabs(values[i]);
    // The negated test also catches a NaN sum. Otherwise {1, -3} with total 2 has the sum 4 and
    // becomes {0.5, -1.5}.
    if (!(std::fabs(sum) > 0.0f))
        return;
    for (int i = 0; i < count; ++i)
        values[i] = values[i] * total / sum;
}

float Median3(float a, float b, float c)
{
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

float Median5(float a, float b, float c, float d, float e)
{
    const float p = std::min(a, b);
    const float P = std::max(a, b);
    const float q = std::min(c, d);
    const float Q = std::max(c, d);
    // The larger of P and Q is at least as large as three others, so it can be dropped and the
    // median is the second largest of the remaining four. m is the other pair's maximum and r the
    // dropped value's partner. For 1, 9, 4, 6, 5 the 9 goes, m is 6, r is 1, and the result is
    // max(5, 1, 4) = 5.
    const float m = std::min(P, Q);
    const float r = P < Q ? q : p;
    if (std::max(e, r) > m)
        return std::max(m, std::min(r, e));
    return std::max(std::max(e, r), P < Q ? p : q);
}

namespace
{
// Quickselect: the element of rank k of v[0..n-1], median-of-three pivot and a
// partition scanned from both ends. The scans are bounded, and every pass
// moves both ends inwards, so unordered values (NaN) cannot run it off the
// array or stall it.
float SelectRank(float* v, int n, int k)
{
    int lo = 0;
    int hi = n - 1;
    while (hi > lo)
    {
        const int mid = lo + (hi - lo) / 2;
        if (v[mid] < v[lo])
            std::swap(v[mid], v[lo]);
        if (v[hi] < v[lo])
            std::swap(v[hi], v[lo]);
        if (v[hi] < v[mid])
            std::swap(v[hi], v[mid]);
        const float pivot = v[mid];
        int i = lo;
        int j = hi;
        while (i <= j)
        {
            while (i <= hi && v[i] < pivot)
                ++i;
            while (j >= lo && pivot < v[j])
                --j;
            if (i <= j)
            {
                std::swap(v[i], v[j]);
                ++i;
                --j;
            }
        }
        // For ordered values, lo..j is now not above the pivot and i..hi not below it; a rank
        // between the two ends already holds the pivot value.
        if (k <= j)
            hi = j;
        else if (k >= i)
            lo = i;
        else
            return v[k];
    }
    return v[k];
}
} // namespace

float Median(const float* values, int count)
{
    if (count < 1 || count > 99)
        return 0.0f;
    if (count == 1)
        return values[0];
    if (count == 3)
        return Median3(values[0], values[1], values[2]);
    if (count == 5)
        return Median5(values[0], values[1], values[2], values[3], values[4]);

    // SelectRank reorders its input, hence the copy. The largest even count, 98, grows to 99 with
    // the padding, so it fits. {1, 2, 3, 4} becomes five values, and rank 2 gives 3.
    float copy[100];
    int n = count;
    std::copy(values, values + count, copy);
    if ((n & 1) == 0)
        copy[n++] = FLT_MAX;
    return SelectRank(copy, n, (n - 1) / 2);
}

int MovingAverage(const float* values, int count, int width, float* out)
{
    int i = 0;
    float sum = 0.0f;
    if (width >= 2)
    {
        // Preloads the values ahead of the first output. With width 4, values 0 and 1 are summed
        // here and the loop adds value 2, so out[0] is the mean of three values.
        i = width / 2;
        for (int t = 0; t < i; ++t)
            sum += values[t];
    }
    int k = i; // values in the window
    for (int j = 0; j < count; ++j)
    {
        if (i < count)
        {
            sum += values[i];
            ++i;
            ++k;
        }
        if (k > width)
        {
            // Reads a value from before j again, so out must not be the same array as values.
            sum -= values[i - width - 1];
            --k;
        }
        out[j] = sum / (float)k;
    }
    return i;
}

bool IsLocalMaximum(const float* values, int index)
{
    return values[index] > values[index - 1] && values[index] > values[index + 1];
}

void FindPeakRegions(const float* c, int count, std::vector<int>& starts, std::vector<int>& peaks)
{
    int start = 0;
    // Stops at count - 3 because the flat-top test reads c[i + 2]. For {0, 2, 1, 3, 0, 0} the
    // peaks are 1 and 3 and the starts 0 and 3, the valley at 2 having moved the start.
    for (int i = 1; i <= count - 3; ++i)
    {
        if (c[i - 1] >= c[i] && c[i + 1] > c[i])
            start = i + 1;
        if (c[i] > c[i - 1] && (c[i] > c[i + 1] || (c[i] == c[i + 1] && c[i] > c[i + 2])))
        {
            starts.push_back(start);
            peaks.push_back(i);
        }
    }
}

void RegionEndsFromStarts(const std::vector<int>& starts, int end, std::vector<int>& ends)
{
    if (starts.empty())
        return;
    for (size_t i = 1; i < starts.size(); ++i)
        ends.push_back(starts[i]);
    if (ends.empty() || ends.back() != end)
        ends.push_back(end);
}

double LadderFilter::Process(LadderFilter& st, double input, double cutoff, double resonance)
{
    // The tangent is costly, so it is renewed only when the cutoff changes; a new sampleRate alone
    // does not refresh it.
    if (cutoff != st.lastCutoff)
    {
        st.tuning = std::tan(cutoff / st.sampleRate * 3.14159265358979323846);
        st.lastCutoff = cutoff;
    }
    const double f = st.tuning;
    const double r = resonance * 40.0 / 9.0;
    const double ih = 0.5 * (input + st.previousInput);
    st.previousInput = input;

    // ((y + 105) y + 945) / ((15 y + 420) y + 945) with y = x^2: tanh(x)/x.
    auto G = [](double x) {
        const double y = x * x;
        return ((y + 105.0) * y + 945.0) / ((15.0 * y + 420.0) * y + 945.0);
    };
    const double t0 = G(ih - r * st.s3), t1 = G(st.s0), t2 = G(st.s1), t3 = G(st.s2), t4 = G(st.s3);

    const double g0 = 1.0 / (1.0 + f * t1), g1 = 1.0 / (1.0 + f * t2);
    const double g2 = 1.0 / (1.0 + f * t3), g3 = 1.0 / (1.0 + f * t4);

    const double f3 = f * t3 * g3;
    const double f2 = f * t2 * g2 * f3;
    const double f1 = f * t1 * g1 * f2;
    const double f0 = f * t0 * g0 * f1;

    // Solves the feedback loop for the last stage directly, using the stored states and the loop
    // gain f0, so the feedback needs no one-sample delay. The earlier stages then follow from y3.
    const double y3 = (g3 * st.s3 + f3 * g2 * st.s2 + f2 * g1 * st.s1 + f1 * g0 * st.s0 + f0 * input) / (1.0 + r * f0);

    const double xx = t0 * (input - r * y3);
    const double y0 = t1 * g0 * (st.s0 + f * xx);
    const double y1 = t2 * g1 * (st.s1 + f * y0);
    const double y2 = t3 * g2 * (st.s2 + f * y1);

    st.s0 += 2.0 * f * (xx - y0);
    st.s1 += 2.0 * f * (y0 - y1);
    st.s2 += 2.0 * f * (y1 - y2);
    // y0 to y2 already include their gains, but y3 does not, so t4 is applied here.
    st.s3 += 2.0 * f * (y2 - t4 * y3);
    return y3;
}
