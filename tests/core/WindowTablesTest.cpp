/*
 * Checks window tables against known end, centre and peak values, against formulas worked out in
 * the test, and against relations between samples such as symmetry and reconstruction. The tables
 * come from one helper by type and length; the last test instead has a double buffer of its own
 * filled for a chosen beta.
 */
#include "core/WindowTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
std::unique_ptr<AlignedFloatArray> table(uint32_t type, uint32_t n)
{
    // The unique_ptr takes ownership of the returned table, so one that is used within a single
    // expression lives until that expression ends.
    return std::unique_ptr<AlignedFloatArray>(MakeWindowTable(type, n));
}
} // namespace

TEST(WindowTables, WelchOfEightPoints)
{
    auto w = table(WindowWelch, 8);
    ASSERT_EQ(w->count, 8u);
    const double expected[] = {0, 0.4898, 0.8163, 0.9796, 0.9796, 0.8163, 0.4898, 0};
    for (int n = 0; n < 8; ++n)
    {
        // The centre of 0 to 7 is 3.5, so n = 1 gives r = -2.5 / 3.5 and 1 - r x r = 0.4898. The
        // exact comparison requires double arithmetic with one final rounding to float; the listed
        // values catch a mistake shared by both formulas.
        const double r = (n - 3.5) / 3.5;
        EXPECT_EQ((*w)[n], (float)(1.0 - r * r)) << n;
        EXPECT_NEAR((*w)[n], expected[n], 5e-5) << n;
    }
}

TEST(WindowTables, KaiserEndsAndCentre)
{
    for (uint32_t n : {2u, 9u, 513u, 4096u, 8191u})
    {
        auto w = table(WindowKaiser, n);
        EXPECT_NEAR((*w)[0], 0.0023388, 5e-7) << n;
        EXPECT_NEAR((*w)[n - 1], 0.0023388, 5e-7) << n;
        // An even length has no sample on the centre: with 4096 points it falls between 2047 and
        // 2048.
        if (n % 2 == 1)
        {
            EXPECT_NEAR((*w)[n / 2], 1.0f, 1e-6f) << n;
        }
        // Symmetric and rising to the centre.
        for (uint32_t i = 0; i < n / 2; ++i)
        {
            ASSERT_NEAR((*w)[i], (*w)[n - 1 - i], 1e-6f) << i;
            if (i > 0)
            {
                ASSERT_GE((*w)[i], (*w)[i - 1]) << i;
            }
        }
    }
    // I0(8) = 427.564..., so the ends are 1/I0(8).
    auto w = table(WindowKaiser, 4096);
    EXPECT_NEAR(1.0 / (*w)[0], 427.564, 0.01);
}

TEST(WindowTables, BlackmanHarrisOnWiderSpanIsCutOff)
{
    auto w = table(WindowBlackmanHarrisWide, 4096);
    EXPECT_NEAR((*w)[0], 0.00006, 0.000005);
    // The peak is at 0.6 x 4095 = 2457, so the full curve would span 1.2 x 4095 = 4914 steps. The
    // table stops five sixths of the way through, where the value is still 0.0556, and the two
    // ends therefore differ.
    EXPECT_NEAR((*w)[2457], 1.0f, 1e-6f);
    EXPECT_EQ(std::max_element(w->data, w->data + 4096) - w->data, 2457);
    EXPECT_NEAR((*w)[4095], 0.0556, 0.0005);
}

TEST(WindowTables, FlatTopPeaksAboveOne)
{
    auto w = table(WindowFlatTop, 1025);
    EXPECT_NEAR((*w)[512], 1.00874, 1e-5);
    EXPECT_EQ(std::max_element(w->data, w->data + 1025) - w->data, 512);
}

TEST(WindowTables, ShapesOfTheCosineAndSimpleWindows)
{
    const uint32_t N = 1025; // odd: a centre sample at 512
    auto hann = table(WindowHann, N), hann2 = table(WindowHannAlt, N), hamming = table(WindowHamming, N);
    auto blackman = table(WindowBlackman, N), gauss = table(WindowGaussian, N), expo = table(WindowExponential, N);
    auto rect = table(WindowRectangular, N), tri = table(WindowTriangular, N), tukey = table(WindowTukey, N);
    EXPECT_NEAR((*hann)[0], 0.0f, 1e-7f);
    EXPECT_NEAR((*hann)[512], 1.0f, 1e-7f);
    EXPECT_NEAR((*hann)[256], 0.5f, 1e-6f);
    for (uint32_t n = 0; n < N; ++n)
        ASSERT_NEAR((*hann)[n], (*hann2)[n], 1e-7f);
    EXPECT_NEAR((*hamming)[0], 0.08f, 1e-6f);
    EXPECT_NEAR((*hamming)[512], 1.0f, 1e-6f);
    EXPECT_NEAR((*blackman)[0], 0.0f, 1e-7f);
    EXPECT_NEAR((*blackman)[512], 1.0f, 1e-6f);
    EXPECT_NEAR((*gauss)[0], std::exp(-1.0), 1e-6);
    EXPECT_GT((*gauss)[512], 0.99999f);
    EXPECT_NEAR((*expo)[0], std::exp(-1.0), 1e-6);
    EXPECT_EQ((*expo)[512], 1.0f);
    EXPECT_EQ((*rect)[100], 1.0f);
    // Triangular: 1 - (2n - N)/(N + 1) from the middle on, mirrored before it.
    EXPECT_NEAR((*tri)[N - 1], 3.0 / (N + 1), 1e-7);
    EXPECT_NEAR((*tri)[0], (*tri)[N - 1], 1e-7);
    // Here that is 1 - 375 / 1026, about 0.6345.
    EXPECT_NEAR((*tri)[700], 1.0 - (1400.0 - N) / (N + 1), 1e-7);
    // Tukey: tapers over the outer quarters, flat between.
    EXPECT_NEAR((*tukey)[0], 0.0f, 1e-7f);
    EXPECT_NEAR((*tukey)[N - 1], 0.0f, 1e-6f);
    EXPECT_NEAR((*tukey)[128], 0.5f, 1e-6f);
    // Each taper is (N - 1) / 4 = 256 steps long, which puts 0.5 at sample 128, and the flat part
    // includes both 256 and 768.
    for (uint32_t n = 256; n <= 768; ++n)
        ASSERT_EQ((*tukey)[n], 1.0f) << n;
}

TEST(WindowTables, HalfWindowsRiseAsHann)
{
    const uint32_t N = 1024;
    auto hann = table(WindowHann, N), flat = table(WindowHannRiseFlat, N), para = table(WindowHannRiseParabolicFall, N);
    for (uint32_t n = 0; n < N / 2; ++n)
    {
        ASSERT_EQ((*flat)[n], (*hann)[n]) << n;
        ASSERT_EQ((*para)[n], (*hann)[n]) << n;
    }
    for (uint32_t n = N / 2; n < N; ++n)
        ASSERT_EQ((*flat)[n], 1.0f) << n;
    // With N = 1024, c is 511.5 and r is 511.5 / 512.5, so the last sample is about 0.0039 and not
    // 0.
    const double c = (N - 1) / 2.0, r = (N - 1 - c) / ((N + 1) / 2.0);
    EXPECT_NEAR((*para)[N - 1], 1.0 - r * r, 1e-7);
}

TEST(WindowTables, LowDelayWindowReconstructsInItsLastEighth)
{
    const uint32_t N = 2048;
    auto w = table(WindowLowDelay, N);
    for (uint32_t n = 0; n < N / 4; ++n)
        ASSERT_EQ((*w)[n], 0.0f) << n;
    for (uint32_t j = 0; j < N / 8; ++j)
    {
        // For j = 0 this pairs samples 2047 with 1024 and 1535 with 1536; for j = 255 it pairs
        // 1792 with 1279 and 1280 with 1791. The loop thus uses every sample of the second half
        // once.
        const float sum = (*w)[N - 1 - j] * (*w)[N / 2 + j] + (*w)[3 * N / 4 - 1 - j] * (*w)[3 * N / 4 + j];
        ASSERT_NEAR(sum, 1.0f, 1e-5f) << j;
    }
    // The series part peaks at 1, in the window's late half.
    const float* peak = std::max_element(w->data, w->data + N);
    EXPECT_NEAR(*peak, 1.0f, 1e-5f);
    EXPECT_GT(peak - w->data, (long)N / 2);
}

TEST(WindowTables, OnePointEmptyAndUnknownTypes)
{
    for (uint32_t type : {0u, 1u, 9u, 12u})
        EXPECT_EQ((*table(type, 1))[0], 1.0f) << type;
    EXPECT_NEAR((*table(WindowGaussian, 1))[0], std::exp(-1.0), 1e-7);
    EXPECT_EQ((*table(WindowLowDelay, 1))[0], 0.0f);
    // A type outside the known ones still yields a table of the requested length, filled with
    // zeros, and not a null pointer.
    for (uint32_t type : {13u, 17u, 1000u})
    {
        auto w = table(type, 64);
        for (uint32_t n = 0; n < 64; ++n)
            ASSERT_EQ((*w)[n], 0.0f);
    }
    EXPECT_EQ(table(WindowKaiser, 0)->count, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(table(WindowHann, 333)->data) % 16, 0u);
}

// The double-precision Kaiser window against the C++ library's own modified
// Bessel function, for the betas and lengths the spectral front ends use.
TEST(WindowTables, KaiserOfAnyBetaMatchesTheLibraryBessel)
{
    struct Case
    {
        uint32_t length;
        double beta;
    };
    const Case cases[] = {{1019, 4.0}, {2043, 4.0}, {4096, 4.0}, {64, 8.0}, {7, 0.5}};
    for (const Case& c : cases)
    {
        std::vector<double> w(c.length);
        MakeKaiserWindow(w.data(), c.length, c.beta);
        const double norm = std::cyl_bessel_i(0.0, c.beta);
        for (uint32_t n = 0; n < c.length; ++n)
        {
            // x runs from exactly -1 to exactly 1, so 1 - x * x cannot go negative and the square
            // root stays defined at both ends.
            const double x = 2.0 * n / (c.length - 1.0) - 1.0;
            const double expected = std::cyl_bessel_i(0.0, c.beta * std::sqrt(1.0 - x * x)) / norm;
            ASSERT_NEAR(w[n], expected, 2e-6) << c.length << " points, beta " << c.beta << ", n " << n;
        }
        EXPECT_DOUBLE_EQ(w[0], w[c.length - 1]);
    }
    double one = 0.0;
    // For one point the formula above would divide by length - 1 = 0, so this length is checked
    // apart and has to give 1.
    MakeKaiserWindow(&one, 1, 4.0);
    EXPECT_EQ(one, 1.0);
}
