/*
 * Checks small numeric helpers: medians, moving averages, peak search, accumulation, normalisation
 * and a ladder filter. Short arrays with results worked out by hand pin the edge rules, such as
 * even or zero counts, while seeded random data is compared with slower reference results computed
 * in the test itself. The tests share no state, and the fixed seeds make a failure repeat with the
 * same data. The filter tests feed one filter object sample by sample, since its output depends on
 * what it has already processed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "core/DspHelpers.h"

TEST(DspHelpers, MedianOfSmallSets)
{
    const float a[] = {7, 1, 4};
    EXPECT_EQ(Median(a, 3), 4.0f);
    const float b[] = {3, 9, 1, 7};
    EXPECT_EQ(Median(b, 4), 7.0f); // upper middle
    const float c[] = {2, 5};
    EXPECT_EQ(Median(c, 2), 5.0f);
    const float d[] = {1, 2, 3, 4};
    EXPECT_EQ(Median(d, 4), 3.0f);
    EXPECT_EQ(Median(d, 1), 1.0f);
    EXPECT_EQ(Median(d, 0), 0.0f);
    std::vector<float> hundred(100, 5.0f);
    // A count of 100 gives 0 although every value is 5, while 99 still gives the true median. A
    // caller must not take that 0 for data.
    EXPECT_EQ(Median(hundred.data(), 100), 0.0f);
    EXPECT_EQ(Median(hundred.data(), 99), 5.0f);
    // The input is not reordered.
    EXPECT_EQ(b[0], 3.0f);
    EXPECT_EQ(b[3], 7.0f);
}

TEST(DspHelpers, MedianMatchesSortingForEveryCount)
{
    std::mt19937 random(7);
    std::uniform_int_distribution<int> value(-20, 20); // many ties
    for (int count = 1; count <= 99; ++count)
        for (int trial = 0; trial < 20; ++trial)
        {
            std::vector<float> v((size_t)count);
            for (float& x : v)
                x = (float)value(random) * 0.5f;
            // The reference sorts a copy. An even count gets FLT_MAX added, which makes the count
            // odd and moves the middle to the upper of the two candidates: 1, 3, 7, 9 becomes five
            // values, and index (5 - 1) / 2 = 2 picks 7.
            std::vector<float> sorted = v;
            if (count % 2 == 0)
                sorted.push_back(FLT_MAX);
            std::sort(sorted.begin(), sorted.end());
            ASSERT_EQ(Median(v.data(), count), sorted[(sorted.size() - 1) / 2]) << count;
        }
    EXPECT_EQ(Median5(5, 1, 4, 2, 3), 3.0f);
    EXPECT_EQ(Median5(1, 1, 9, 9, 2), 2.0f);
    EXPECT_EQ(Median3(2, 2, 1), 2.0f);
}

TEST(DspHelpers, MedianWithNaNStaysInsideTheValues)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::mt19937 random(3);
    for (int count = 2; count <= 99; ++count)
    {
        std::vector<float> v((size_t)count);
        for (int i = 0; i < count; ++i)
            v[(size_t)i] = (random() % 3 == 0) ? nan : (float)(random() % 10);
        const float m = Median(v.data(), count);
        // NaN has no place in an ordering, so no exact median is expected, only that no invented
        // number comes back. NaN needs its own check because it never equals itself and std::find
        // would miss it.
        const bool fromValues = std::isnan(m) || m == FLT_MAX || std::find(v.begin(), v.end(), m) != v.end();
        EXPECT_TRUE(fromValues) << count;
    }
}

TEST(DspHelpers, MovingAverage)
{
    const float v[] = {1, 2, 3, 4, 5};
    float out[5];
    // At the start the window is cut short and the sum is divided by the values present: out[0] =
    // (1 + 2) / 2 = 1.5.
    MovingAverage(v, 5, 3, out);
    // At the end the window stays on the last three values.
    const float expected[] = {1.5f, 2.0f, 3.0f, 4.0f, 4.0f};
    for (int i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ(out[i], expected[i]) << i;
    EXPECT_EQ(MovingAverage(v, 5, 1, out), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(out[i], v[i]);

    // Even widths reach one value further up than down.
    const float w[] = {0, 0, 0, 8, 0, 0, 0, 0};
    float even[8];
    // The single 8 gives 8 / 4 = 2 wherever the window covers index 3: j = 4 spans 3 to 6, but j =
    // 5 starts at 4 and misses it.
    MovingAverage(w, 8, 4, even);
    // out[j] averages j-1 .. j+2.
    EXPECT_FLOAT_EQ(even[1], 2.0f);
    EXPECT_FLOAT_EQ(even[2], 2.0f);
    EXPECT_FLOAT_EQ(even[4], 2.0f);
    EXPECT_FLOAT_EQ(even[5], 0.0f);
    EXPECT_FLOAT_EQ(even[0], 0.0f);
}

TEST(DspHelpers, PeakRegions)
{
    const float curve[] = {0, 1, 3, 2, 1, 2, 5, 4, 0, 0};
    std::vector<int> starts, peaks, ends;
    FindPeakRegions(curve, 10, starts, peaks);
    EXPECT_EQ(peaks, (std::vector<int>{2, 6}));
    EXPECT_EQ(starts, (std::vector<int>{0, 5}));
    // Ends are exclusive: each is the start of the next region, and the last one is the length
    // passed in. The valley at index 4 therefore belongs to the first region.
    RegionEndsFromStarts(starts, 10, ends);
    EXPECT_EQ(ends, (std::vector<int>{5, 10}));

    const float flat[] = {0, 2, 2, 1, 0};
    starts.clear();
    peaks.clear();
    // The plateau at indices 1 and 2 counts as one peak, reported at its first index.
    FindPeakRegions(flat, 5, starts, peaks);
    EXPECT_EQ(peaks, (std::vector<int>{1}));

    starts.clear();
    peaks.clear();
    // Cut to three values, the 3 at index 2 has no right neighbour that shows a fall, so it is no
    // peak.
    FindPeakRegions(curve, 3, starts, peaks);
    EXPECT_TRUE(peaks.empty());
    ends.clear();
    RegionEndsFromStarts(starts, 10, ends);
    EXPECT_TRUE(ends.empty());
}

TEST(DspHelpers, AddFloatsAccumulates)
{
    float dst[] = {1, 2, 3};
    const float src[] = {0.5f, -2, 10};
    AddFloats(dst, src, 3);
    EXPECT_EQ(dst[0], 1.5f);
    EXPECT_EQ(dst[1], 0.0f);
    EXPECT_EQ(dst[2], 13.0f);
    AddFloats(dst, src, 0);
    AddFloats(dst, src, -4);
    EXPECT_EQ(dst[2], 13.0f);
}

TEST(DspHelpers, NormalizeAbsSumScalesMagnitudesToTotal)
{
    float v[] = {1, -3, 0, 4};
    // The magnitudes add up to 1 + 3 + 0 + 4 = 8, so each value is scaled by 2 / 8 = 0.25 and
    // keeps its sign.
    NormalizeAbsSum(v, 4, 2.0f);
    EXPECT_FLOAT_EQ(v[0], 0.25f);
    EXPECT_FLOAT_EQ(v[1], -0.75f);
    EXPECT_FLOAT_EQ(v[3], 1.0f);
    float zeros[] = {0, 0, 0};
    NormalizeAbsSum(zeros, 3, 1.0f);
    EXPECT_EQ(zeros[0], 0.0f);
    float nan[] = {1, std::numeric_limits<float>::quiet_NaN()};
    // The NaN makes the sum NaN as well. Scaling by it would spoil the valid 1, so the array has
    // to stay as it is.
    NormalizeAbsSum(nan, 2, 1.0f);
    EXPECT_EQ(nan[0], 1.0f);
}

TEST(DspHelpers, MovingAverageMatchesDirectMeansOverASpectrum)
{
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> dist(0, 1);
    std::vector<float> v(1024), out(1024);
    for (auto& x : v)
        x = dist(rng);
    for (int w : {19, 70, 150})
    {
        MovingAverage(v.data(), 1024, w, out.data());
        for (int j = 0; j < 1024; ++j)
        {
            // The start is derived from the already clipped end, so the window keeps its full
            // width at the top but shrinks at the bottom: w = 19 and j = 0 give b = 9 and a = 0,
            // ten values.
            const int b = std::min(1023, j + w / 2);
            const int a = std::max(0, b - w + 1);
            double sum = 0;
            for (int i = a; i <= b; ++i)
                sum += v[i];
            ASSERT_NEAR(out[j], sum / (b - a + 1), 1e-4) << "w = " << w << ", j = " << j;
        }
    }
}

TEST(DspHelpers, LadderFilterSettlesAtItsDcGain)
{
    LadderFilter silent;
    silent.sampleRate = 44100;
    EXPECT_EQ(LadderFilter::Process(silent, 0.0, 5000.0, 0.375), 0.0);
    EXPECT_EQ(silent.s0, 0.0);
    EXPECT_EQ(silent.s3, 0.0);
    EXPECT_DOUBLE_EQ(silent.tuning, std::tan(M_PI * 5000.0 / 44100.0));

    for (double resonance : {0.0, 0.375})
    {
        LadderFilter f;
        f.sampleRate = 44100;
        // 20000 samples, about 0.45 s, let the transient die out, so only the last output is
        // compared.
        double y = 0.0;
        for (int i = 0; i < 20000; ++i)
            y = LadderFilter::Process(f, 0.1, 5000.0, resonance);
        EXPECT_NEAR(y, resonance == 0.0 ? 0.1 : 0.0375, 1e-9) << resonance;
    }
}

TEST(DspHelpers, LadderFilterAttenuatesAboveItsCutoff)
{
    auto gainAt = [](double hz) {
        LadderFilter f;
        f.sampleRate = 48000;
        double peak = 0.0;
        for (int i = 0; i < 48000; ++i)
        {
            const double y = LadderFilter::Process(f, 0.01 * std::sin(2 * M_PI * hz * i / 48000.0), 1000.0, 0.0);
            // The first half second is skipped so that the onset of the sine does not count
            // towards the peak.
            if (i > 24000)
                peak = std::max(peak, std::fabs(y));
        }
        return peak / 0.01;
    };
    // 8000 Hz lies three octaves above the cutoff, so about 72 dB are expected, a gain near
    // 0.00025 and far below the limit of 0.01.
    EXPECT_NEAR(gainAt(100.0), 1.0, 0.02);
    // Four poles: about 24 dB per octave well above the cutoff.
    EXPECT_LT(gainAt(8000.0), 0.01);
}

TEST(DspHelpers, MedianFiveNetworkOnEveryOrder)
{
    // The values must start in ascending order: std::next_permutation returns false once it wraps
    // round to that order, so any other start would skip orders.
    float v[] = {1, 2, 3, 4, 5};
    do
        ASSERT_EQ(Median5(v[0], v[1], v[2], v[3], v[4]), 3.0f) << v[0] << v[1] << v[2] << v[3] << v[4];
    while (std::next_permutation(v, v + 5));
    float d[] = {1, 2, 2, 3, 3};
    do
        ASSERT_EQ(Median5(d[0], d[1], d[2], d[3], d[4]), 2.0f);
    while (std::next_permutation(d, d + 5));
}

TEST(DspHelpers, LocalMaximumIsStrict)
{
    const float plateau[] = {0, 2, 2, 1, 0};
    // Equal neighbours rule out a maximum on either side of the plateau, whereas FindPeakRegions
    // reports index 1 for the same curve.
    EXPECT_FALSE(IsLocalMaximum(plateau, 1));
    EXPECT_FALSE(IsLocalMaximum(plateau, 2));
    const float hill[] = {0, 3, 1};
    EXPECT_TRUE(IsLocalMaximum(hill, 1));
}
