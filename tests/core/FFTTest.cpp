/*
 * Checks the real FFT at three depths: the ordered PFFFT transform, the tables in its setup, and
 * the FFT interface built by CreateFFT. References are either FFTW results in double precision or
 * signals whose spectrum is known in closed form, such as an impulse or a cosine on a bin. A
 * typical test builds a setup or FFT for one size, fills an aligned array, transforms it and
 * compares. Random input comes from fixed seeds, so a failure repeats. The layers scale their
 * output differently, and the expected values carry the scale of the call under test.
 */
#include "core/FFT.h"
#include "core/Pffft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <fftw3.h>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

namespace
{
// Double-precision spectrum X_0 ... X_(N/2) of the float input, from FFTW.
std::vector<std::complex<double>> referenceSpectrum(const float* x, int N)
{
    std::vector<double> in(x, x + N);
    // Real input makes the upper bins conjugates of the lower ones, so N / 2 + 1 bins hold the
    // whole spectrum: 17 for N = 32.
    std::vector<std::complex<double>> out(N / 2 + 1);
    // FFTW_ESTIMATE plans without trial runs, which would overwrite the input already filled in.
    // The cast works because std::complex<double> and fftw_complex are both two adjacent doubles.
    fftw_plan plan = fftw_plan_dft_r2c_1d(N, in.data(), reinterpret_cast<fftw_complex*>(out.data()), FFTW_ESTIMATE);
    fftw_execute(plan);
    fftw_destroy_plan(plan);
    return out;
}

AlignedFloatArray randomSignal(int N, unsigned seed)
{
    AlignedFloatArray x((uint32_t)N);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    for (int i = 0; i < N; ++i)
        x[i] = dist(rng);
    return x;
}

// Ties the setup to a scope, so it is released even when a failed ASSERT returns early from the
// test. A copy would hold the same pointer and release it twice, so use it as a plain local.
struct CoreSetup
{
    explicit CoreSetup(int N) : s(PffftNewSetup(N, 0)) {}
    ~CoreSetup() { PffftDestroySetup(s); }
    PffftSetup* s;
};

// Root of the mean squared magnitude, as std::norm returns |c| squared: the bins 3+4i and 0 give
// sqrt(25 / 2), about 3.54. The vector must not be empty.
double rms(const std::vector<std::complex<double>>& v)
{
    double sum = 0.0;
    for (auto c : v)
        sum += std::norm(c);
    return std::sqrt(sum / v.size());
}
} // namespace

// Sizes chosen to run every pass kind: radix 4, 2 and 3, odd and even ido.
class PffftSizes : public ::testing::TestWithParam<int>
{
};

TEST_P(PffftSizes, ForwardMatchesDoublePrecisionReference)
{
    const int N = GetParam();
    CoreSetup setup(N);
    ASSERT_NE(setup.s, nullptr);
    auto x = randomSignal(N, (unsigned)N);
    AlignedFloatArray packed((uint32_t)N);
    PffftTransformOrdered(setup.s, x.data, packed.data, nullptr, 0);

    const auto ref = referenceSpectrum(x.data, N);
    // Rounding error grows with the level of the spectrum, so the worst error is divided by that
    // level; otherwise one bound could not serve both 32 and 32768 points.
    const double scale = rms(ref);
    double worst = 0.0;
    auto check = [&](double got, double want) { worst = std::max(worst, std::fabs(got - want)); };
    // DC and Nyquist are purely real for real input, so they share the first pair, slots 0 and 1.
    // Bin k from 1 up has its real part at 2k and its imaginary part at 2k + 1.
    check(packed[0], ref[0].real());
    check(packed[1], ref[N / 2].real());
    for (int k = 1; k < N / 2; ++k)
    {
        check(packed[2 * k], ref[k].real());
        check(packed[2 * k + 1], ref[k].imag());
    }
    // Single precision: a few ulp of the spectrum's level per pass.
    // Single precision: the worst error stays near a few ulp of the spectrum's
    // level (measured 1e-7 at N = 32 to 5e-7 at N = 32768).
    EXPECT_LT(worst / scale, 1e-7 * std::log2((double)N)) << "N = " << N;
}

TEST_P(PffftSizes, BackwardOfForwardGivesNTimesInput)
{
    const int N = GetParam();
    CoreSetup setup(N);
    auto x = randomSignal(N, 7u + (unsigned)N);
    AlignedFloatArray packed((uint32_t)N), back((uint32_t)N);
    PffftTransformOrdered(setup.s, x.data, packed.data, nullptr, 0);
    // The last argument picks the direction, 0 forward and 1 backward. Neither direction divides
    // by N, so the check below does.
    PffftTransformOrdered(setup.s, packed.data, back.data, nullptr, 1);
    double worst = 0.0;
    for (int i = 0; i < N; ++i)
        worst = std::max(worst, std::fabs(back[i] / (double)N - x[i]));
    EXPECT_LT(worst, 1e-6 * std::log2((double)N)) << "N = " << N;

    // In place, with and without a caller's scratch area, gives the same bits.
    AlignedFloatArray inPlace((uint32_t)N), scratch((uint32_t)N);
    std::copy(x.data, x.data + N, inPlace.data);
    PffftTransformOrdered(setup.s, inPlace.data, inPlace.data, scratch.data, 0);
    for (int i = 0; i < N; ++i)
        ASSERT_EQ(inPlace[i], packed[i]) << "forward in place, N = " << N << ", i = " << i;
    // Starts from the in-place forward result, which the loop above has shown equal to packed, so
    // back is the matching reference.
    PffftTransformOrdered(setup.s, inPlace.data, inPlace.data, nullptr, 1);
    for (int i = 0; i < N; ++i)
        ASSERT_EQ(inPlace[i], back[i]) << "backward in place, N = " << N << ", i = " << i;
}

INSTANTIATE_TEST_SUITE_P(Sizes, PffftSizes,
                         ::testing::Values(32, 48, 64, 96, 128, 144, 288, 384, 512, 1152, 2048, 4096, 8192, 12288,
                                           16384, 32768));

TEST(Pffft, AcceptsOnlyMultiplesOf32WithQuarterOf2And3)
{
    // A quarter of 48 is 12 and of 144 is 36, with no prime factor above 3. 160 fails because its
    // quarter, 40, contains a 5, and 16 fails although its quarter is 4.
    for (int N : {32, 48, 96, 144, 192, 8192, 12288, 32768})
        EXPECT_TRUE(PffftIsValidSize(N)) << N;
    for (int N : {0, 16, 24, 40, 56, 80, 160, 1000, 8200})
    {
        EXPECT_FALSE(PffftIsValidSize(N)) << N;
        EXPECT_EQ(PffftNewSetup(N, 0), nullptr) << N;
    }
    // Where PffftNewSetup reports a bad size with null, CreateFFT throws. The unique_ptr would
    // free the object if no exception came.
    EXPECT_THROW(std::unique_ptr<FFT>(CreateFFT(1000, 0)), std::invalid_argument);
}

TEST(Pffft, FactorTableAndTwiddleLayout)
{
    CoreSetup s(8192);
    EXPECT_EQ(s.s->vectorCount, 1024);
    // The table opens with N / 4 = 2048, then the number of factors, then the factors in pass
    // order: 2 * 4^5 = 2048.
    EXPECT_EQ(s.s->factors[0], 2048);
    ASSERT_EQ(s.s->factors[1], 6);
    const int expected[] = {2, 4, 4, 4, 4, 4};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(s.s->factors[2 + i], expected[i]);
    EXPECT_EQ(s.s->passTwiddles, s.s->block + 6 * 1024);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(s.s->block) % 64, 0u);
    // k = 5 (group 1, lane 1), m = 2: cos and sin of -2 pi 10 / 8192.
    EXPECT_FLOAT_EQ(s.s->finalTwiddles[(2 * (3 + 1)) * 4 + 1], (float)std::cos(-2 * M_PI * 10 / 8192));
    // k = 5 is 4 * group 1 + lane 1. A group holds cos and sin vectors of four lanes for m = 1 to
    // 3, so m = 2 is entry 3 + 1 = 4, its cos vector starts at 32 and its sin vector at 36; lane 1
    // adds one, giving 33 and 37.
    EXPECT_FLOAT_EQ(s.s->finalTwiddles[(2 * (3 + 1) + 1) * 4 + 1], (float)std::sin(-2 * M_PI * 10 / 8192));

    CoreSetup t(96); // L = 24 = 4 * 2 * 3, the 2 moved to the front
    ASSERT_EQ(t.s->factors[1], 3);
    EXPECT_EQ(t.s->factors[2], 2);
    EXPECT_EQ(t.s->factors[3], 4);
    EXPECT_EQ(t.s->factors[4], 3);
}

// Magnitudes are twice |X| without normalisation; bin 0 joins DC and Nyquist.
TEST(FFTMagnitudes, OnesAndAlternatingGiveTwiceNInBinZero)
{
    for (int n : {32, 48, 2048, 8192})
    {
        std::unique_ptr<FFT> fft(CreateFFT(n, 0));
        AlignedFloatArray ones((uint32_t)n), alternating((uint32_t)n);
        for (int i = 0; i < n; ++i)
        {
            ones[i] = 1.0f;
            alternating[i] = (i % 2 == 0) ? 1.0f : -1.0f;
        }
        std::vector<float> mag(n / 2);
        for (const AlignedFloatArray* input : {&ones, &alternating})
        {
            fft->Magnitudes(input->data, mag.data(), n / 2);
            // Ones put n into DC, the alternating signal puts n into Nyquist, and the other half
            // of the pair is 0. Twice the root of n * n is 2n, so n = 32 reads 64.
            EXPECT_FLOAT_EQ(mag[0], 2.0f * n) << n;
            for (int k = 1; k < n / 2; ++k)
                ASSERT_NEAR(mag[k], 0.0f, 1e-4f) << "n = " << n << ", k = " << k;
        }
    }
}

TEST(FFTMagnitudes, UnitCosineOnBinReadsN)
{
    const int n = 4096, k = 300;
    std::unique_ptr<FFT> fft(CreateFFT(n, 1));
    AlignedFloatArray x((uint32_t)n);
    for (int i = 0; i < n; ++i)
        x[i] = (float)std::cos(2 * M_PI * k * i / n);
    std::vector<float> mag(n / 2);
    fft->MagnitudesAndFrequencies(x, mag.data(), nullptr, n / 2);
    // A unit cosine on a bin has |X| = n / 2, which the doubling turns into n = 4096.
    EXPECT_NEAR(mag[k], n, n * 1e-5);
    EXPECT_NEAR(mag[k + 1], 0.0f, 0.05f);
}

TEST(FFTMagnitudes, MatchPackedSpectrumExactly)
{
    const int n = 8192;
    auto x = randomSignal(n, 3);
    std::unique_ptr<FFT> fft(CreateFFT(n, 0));
    std::vector<float> mag(1023);
    fft->Magnitudes(x.data, mag.data(), 1023);
    // Work() still holds the packed spectrum of the last transform, so read it before running
    // another. The exact comparison covers k = 0 too, where the pair is DC and Nyquist.
    const float* w = static_cast<PFFFT&>(*fft).Work().data;
    for (int k = 0; k < 1023; ++k)
        ASSERT_EQ(mag[k], 2.0f * std::sqrt(w[2 * k] * w[2 * k] + w[2 * k + 1] * w[2 * k + 1])) << k;
}

TEST(FFTPeakOffset, QuarterAndHalfBinCosines)
{
    const int n = 8192, k = 200;
    std::unique_ptr<FFT> fft(CreateFFT(n, 0));
    AlignedFloatArray x((uint32_t)n);
    std::vector<float> mag(n / 2), off(n / 2);

    for (int i = 0; i < n; ++i)
        x[i] = (float)std::cos(2 * M_PI * (k + 0.25) * i / n);
    fft->MagnitudesAndFrequencies(x, mag.data(), off.data(), n / 2);
    // The offset is in bins from k. The bias factor 1.0027778 turns the true 0.25 into 0.2507; at
    // 8192 points its tangent part is practically 1.
    EXPECT_NEAR(off[k], 0.2507, 0.0005);

    for (int i = 0; i < n; ++i)
        x[i] = (float)std::cos(2 * M_PI * (k + 0.5) * i / n);
    fft->MagnitudesAndFrequencies(x, mag.data(), off.data(), n / 2);
    // The peak lies midway between bins 200 and 201, so both point at it from their own side, with
    // opposite signs.
    EXPECT_NEAR(off[k], 0.501, 0.001);
    EXPECT_NEAR(off[k + 1], -0.501, 0.001);
}

TEST(FFTPeakOffset, ZeroFrameGivesZeros)
{
    const int n = 512;
    std::unique_ptr<FFT> fft(CreateFFT(n, 0));
    AlignedFloatArray x((uint32_t)n);
    // Filled with -1 so that an output left unwritten shows up. The zero frame relies on a new
    // AlignedFloatArray starting at zero, and its offsets must be 0 although the estimator's
    // quotient would be 0 / 0.
    std::vector<float> mag(n / 2, -1.0f), off(n / 2, -1.0f);
    fft->MagnitudesAndFrequencies(x, mag.data(), off.data(), n / 2);
    for (int k = 0; k < n / 2; ++k)
    {
        ASSERT_EQ(mag[k], 0.0f);
        ASSERT_EQ(off[k], 0.0f) << k;
    }
    // Null outputs still run the transform and write nothing.
    x[1] = 1.0f;
    // The single 1 makes DC equal 1, while the earlier zero frame gave 0, so Work() proves that
    // the transform ran.
    fft->MagnitudesAndFrequencies(x, nullptr, nullptr, n / 2);
    EXPECT_FLOAT_EQ(static_cast<PFFFT&>(*fft).Work()[0], 1.0f);
}

TEST(FFTPeakOffset, EstimatorArithmetic)
{
    // Undefined denominators give NaN.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(std::isnan(PeakOffset(1024, {nan, 0}, {1, 0}, {0, 0})));
    // Symmetric neighbours: no offset. Re((A - C)/(2B - A - C)) times the
    // bias correction tan(pi/n)/(pi/n) * 1.0027778.
    EXPECT_EQ(PeakOffset(1024, {-1, 0}, {4, 0}, {-1, 0}), 0.0f);
    const double c = std::tan(M_PI / 1024) / (M_PI / 1024) * 1.0027778;
    // (-1 + 2) / (8 + 1 + 2) = 1 / 11. Swapping the neighbours keeps the denominator and flips the
    // sign.
    EXPECT_NEAR(PeakOffset(1024, {-1, 0}, {4, 0}, {-2, 0}), c * (1.0 / 11.0), 1e-6);
    EXPECT_NEAR(PeakOffset(1024, {-2, 0}, {4, 0}, {-1, 0}), -c * (1.0 / 11.0), 1e-6);
    // Complex values, through both branches of Smith's division.
    const std::complex<double> A(0.5, -1.0), B(1.0, 3.0), C(-0.25, 2.0);
    // Here 2B - A - C = 1.75 + 5i, so the imaginary part is the larger one. With D below it is
    // 5.75 + 0i, which takes the branch for a larger real part.
    const double want = c * std::real((A - C) / (2.0 * B - A - C));
    EXPECT_NEAR(PeakOffset(1024, {0.5f, -1.0f}, {1.0f, 3.0f}, {-0.25f, 2.0f}), want, 1e-6);
    const double want2 = c * std::real((C - A) / (2.0 * B - A - C) * std::complex<double>(1, 0));
    EXPECT_NEAR(PeakOffset(1024, {-0.25f, 2.0f}, {1.0f, 3.0f}, {0.5f, -1.0f}), want2, 1e-6);
    const std::complex<double> D(3.0, 0.5);
    const double want3 = c * std::real((A - C) / (2.0 * D - A - C));
    EXPECT_NEAR(PeakOffset(1024, {0.5f, -1.0f}, {3.0f, 0.5f}, {-0.25f, 2.0f}), want3, 1e-6);
}

TEST(FFTHalfComplex, ForwardMatchesFftwScaledTo8192)
{
    for (int n : {2048, 8192})
    {
        std::unique_ptr<FFT> fft(CreateFFT(n, 0));
        auto x = randomSignal(n, 11);
        AlignedFloatArray out((uint32_t)n);
        fft->Forward(x, out);

        std::vector<double> in(x.data, x.data + n), hc(n);
        fftw_plan plan = fftw_plan_r2r_1d(n, in.data(), hc.data(), FFTW_R2HC, FFTW_ESTIMATE);
        fftw_execute(plan);
        fftw_destroy_plan(plan);
        // Forward scales to the level of an 8192-point transform: 4 for n = 2048 and 1 for n =
        // 8192.
        const double s = 8192.0 / n;
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR(out[i], s * hc[i], s * 1e-4) << "n = " << n << ", i = " << i;
    }
}

TEST(FFTHalfComplex, ImpulseAndRoundTrip)
{
    for (int n : {2048, 8192})
    {
        std::unique_ptr<FFT> fft(CreateFFT(n, 0));
        AlignedFloatArray impulse((uint32_t)n), out((uint32_t)n), back((uint32_t)n);
        impulse[0] = 1.0f;
        fft->Forward(impulse, out);
        const float s = 8192.0f / n;
        // An impulse at 0 has X = 1 in each bin. The half-complex layout stores the real parts at
        // 0 to n / 2 and the imaginary parts after them, hence s first and then zeros.
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(out[i], i <= n / 2 ? s : 0.0f) << i;

        auto x = randomSignal(n, 5);
        fft->Forward(x, out);
        fft->Inverse(out, back);
        // Inverse removes the factor n but keeps Forward's s, so a round trip at 2048 points
        // returns 4x.
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR(back[i], s * x[i], s * 2e-6f) << "n = " << n << ", i = " << i;
    }
}
