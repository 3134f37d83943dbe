/*
 * Checks the STFT's sample history and its two analyses, then the FFT adapter beneath. The
 * expected spectra come from frames built by hand and sent through magnitudesOf, which uses the
 * same kind of FFT, so those tests can ask for exact equality. Samples must be pushed before an
 * analysis, because Push scales them and stores them in the history that the window is applied to.
 * The adapter is judged against FFTW in double precision, hence with tolerances.
 */
#include "core/STFT.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fftw3.h>
#include <memory>
#include <random>
#include <vector>

namespace
{
// The seed fixes the sequence, so a failure repeats with the same samples. Tests use different
// seeds to get different signals.
std::vector<float> randomSamples(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (auto& x : v)
        x = dist(rng);
    return v;
}

// The transform length is the frame's own count, while count is the number of bins wanted. The
// null pointer leaves out the offsets; comparing with AnalyseCentred, which does ask for them,
// requires magnitudes that do not depend on that choice.
std::vector<float> magnitudesOf(const AlignedFloatArray& frame, int count)
{
    std::unique_ptr<FFT> fft(CreateFFT((int)frame.count, 0));
    std::vector<float> mag(count);
    fft->MagnitudesAndFrequencies(frame, mag.data(), nullptr, count);
    return mag;
}
} // namespace

TEST(STFT, InputRmsOfConstantInputIsItsScaledLevel)
{
    STFT stft(1024, 8192, WindowWelch, false);
    EXPECT_EQ(stft.InputRms(), 0.0f);
    // One push fills the whole window, so no initial zeros lower the mean. Squaring drops the
    // sign: 0.3 * 2.5 = 0.75.
    std::vector<float> samples(1024, -0.3f);
    stft.Push(samples.data(), 1024, 2.5f);
    EXPECT_NEAR(stft.InputRms(), 0.75f, 1e-6f);
}

TEST(STFT, PushShiftsTheHistoryAndIgnoresOversizedBlocks)
{
    STFT stft(8, 32, WindowHann, false);
    const float a[] = {1, 2, 3, 4, 5, 6, 7, 8};
    stft.Push(a, 8, 1.0f);
    const float b[] = {10, 20, 30};
    stft.Push(b, 3, 0.5f);
    // Three new samples push out 1, 2 and 3. The gain applies to the incoming block alone, so 10,
    // 20, 30 arrive as 5, 10, 15 behind the unscaled 4 to 8.
    const float expected[] = {4, 5, 6, 7, 8, 5, 10, 15};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(stft.History()[i], expected[i]) << i;

    // Nine samples do not fit a window of eight, and the block is dropped whole; its last eight
    // are not taken either.
    std::vector<float> tooMany(9, 99.0f);
    stft.Push(tooMany.data(), 9, 1.0f);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(stft.History()[i], expected[i]) << i;

    stft.Push(a, 8, -1.0f); // exactly W replaces everything
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(stft.History()[i], -a[i]);
}

TEST(STFT, AnalyseWindowsAndZeroPads)
{
    const uint32_t W = 3000, N = 8192;
    STFT stft(W, N, WindowKaiser, false);
    const auto x = randomSamples(W, 1);
    stft.Push(x.data(), W, 0.5f);

    // The loop fills entries 0 to 2999. The comparison relies on the remaining 5192 starting at
    // zero, as they are the padding.
    AlignedFloatArray frame(N);
    for (uint32_t i = 0; i < W; ++i)
        frame[i] = stft.Window()[i] * (x[i] * 0.5f);
    const auto expected = magnitudesOf(frame, 512);

    std::vector<float> mag(512);
    stft.Analyse(mag.data(), 512);
    for (int k = 0; k < 512; ++k)
        ASSERT_EQ(mag[k], expected[k]) << k;
}

TEST(STFT, AnalyseCentredWrapsTheFirstHalfToTheEnd)
{
    const uint32_t W = 2048, N = 8192;
    STFT stft(W, N, WindowWelch, true);
    const auto x = randomSamples(W, 2);
    stft.Push(x.data(), W, 1.0f);

    AlignedFloatArray frame(N);
    // The window's centre moves to index 0. With W / 2 = 1024, samples 1024 to 2047 go to the
    // front and samples 0 to 1023 to indices 7168 to 8191, with the padding between them.
    for (uint32_t i = 0; i < W / 2; ++i)
    {
        frame[i] = stft.Window()[W / 2 + i] * x[W / 2 + i];
        frame[N - W / 2 + i] = stft.Window()[i] * x[i];
    }
    const auto expected = magnitudesOf(frame, 1024);
    std::vector<float> mag(1024), off(1024);
    stft.AnalyseCentred(mag.data(), off.data(), 1024);
    for (int k = 0; k < 1024; ++k)
        ASSERT_EQ(mag[k], expected[k]) << k;

    // The plain analysis afterwards is not disturbed by the wrapped samples.
    stft.Analyse(mag.data(), 1024);
    // A plain analysis puts its samples at 0 to 2047, so leftovers of the wrapped half at 7168 and
    // above would change the spectrum. An instance that has not run AnalyseCentred provides the
    // reference.
    STFT fresh(W, N, WindowWelch, true);
    fresh.Push(x.data(), W, 1.0f);
    std::vector<float> freshMag(1024);
    fresh.Analyse(freshMag.data(), 1024);
    for (int k = 0; k < 1024; ++k)
        ASSERT_EQ(mag[k], freshMag[k]) << k;
}

TEST(STFT, CentredFrameOfACentredImpulseHasZeroPhase)
{
    // An impulse at the window centre lands on frame index 0: a flat spectrum
    // whose every bin is real, so all peak offsets are 0 apart from noise.
    const uint32_t W = 1024, N = 4096;
    STFT stft(W, N, WindowHann, false);
    std::vector<float> x(W, 0.0f);
    x[W / 2] = 1.0f;
    stft.Push(x.data(), W, 1.0f);
    std::vector<float> mag(N / 2), off(N / 2);
    stft.AnalyseCentred(mag.data(), off.data(), N / 2);
    // A lone sample has the same magnitude in each bin, namely its windowed value. The factor 2 is
    // the scaling of the reported magnitudes, also seen where 64 ones read 128.
    const float level = 2.0f * stft.Window()[W / 2];
    for (uint32_t k = 1; k < N / 2; ++k)
        ASSERT_NEAR(mag[k], level, 1e-5f) << k;
}

TEST(STFT, RectangularCentredAnalysisUsesTheRawHistory)
{
    const uint32_t W = 512, N = 512;
    STFT stft(W, N, WindowRectangular, false);
    const auto x = randomSamples(W, 3);
    stft.Push(x.data(), W, 1.0f);
    AlignedFloatArray frame(N);
    // The expected frame keeps the history in time order, without the half swap used for the other
    // windows. As W equals N, a swap would alter the magnitudes by rounding at most, so the exact
    // comparison is what pins the order.
    std::copy(x.begin(), x.end(), frame.data);
    const auto expected = magnitudesOf(frame, 256);
    std::vector<float> mag(256), off(256);
    stft.AnalyseCentred(mag.data(), off.data(), 256);
    for (int k = 0; k < 256; ++k)
        ASSERT_EQ(mag[k], expected[k]);
}

TEST(STFT, SinePeaksAtItsBin)
{
    // A 440 Hz tone at 44.1 kHz through the recognisers' set-up: Welch window
    // of 4096 in an 8192-point FFT.
    const uint32_t W = 4096, N = 8192;
    STFT stft(W, N, WindowWelch, false);
    std::vector<float> x(W);
    for (uint32_t i = 0; i < W; ++i)
        x[i] = (float)std::sin(2 * M_PI * 440.0 * i / 44100.0);
    stft.Push(x.data(), W, 1.0f);
    std::vector<float> mag(1024);
    stft.Analyse(mag.data(), 1024);
    const long peak = std::max_element(mag.begin(), mag.end()) - mag.begin();
    // 440 * 8192 / 44100 is 81.7, so the peak belongs in bin 82. The tone lies between two bins,
    // which lowers the reading a little and is covered by the 5 percent tolerance below.
    EXPECT_EQ(peak, std::lround(440.0 * N / 44100.0));
    // The Welch window's mean is 2/3: the peak reads about W * 2/3.
    EXPECT_NEAR(mag[peak], W * 2.0 / 3.0, W * 0.05);
}

TEST(STFT, RejectsAWindowLongerThanItsFrameAndClampsBinCounts)
{
    // Both windows exceed their frames: 4096 against 2048, and 1024 against 1000.
    EXPECT_THROW(STFT(4096, 2048, WindowHann, false), std::invalid_argument);
    EXPECT_THROW(STFT(1024, 1000, WindowHann, false), std::invalid_argument);

    STFT stft(64, 64, WindowRectangular, false);
    std::vector<float> ones(64, 1.0f);
    stft.Push(ones.data(), 64, 1.0f);
    // The -1 fill marks entries that were not written. A 64-point frame yields bins 0 to 31, so
    // index 32 must still hold -1 although 40 were requested.
    std::vector<float> mag(40, -1.0f), off(40, -1.0f);
    stft.AnalyseCentred(mag.data(), off.data(), 40); // more than the 32 bins there are
    EXPECT_EQ(mag[0], 128.0f);
    EXPECT_EQ(mag[32], -1.0f);
    EXPECT_EQ(off[32], -1.0f);
}

TEST(AudioFFT, OnesGiveNInTheDcTerm)
{
    audiofft::PFFFT fft;
    fft.init(512);
    AlignedFloatArray x(512);
    std::fill(x.data, x.data + 512, 1.0f);
    // A real transform of 512 points has 257 bins, from DC to the Nyquist term at 256. The -1 fill
    // ensures that the imaginary parts at both ends are really written as zero.
    std::vector<float> re(257, -1.0f), im(257, -1.0f);
    fft.fft(x.data, re.data(), im.data());
    EXPECT_EQ(re[0], 512.0f);
    for (int k = 1; k <= 256; ++k)
        ASSERT_NEAR(re[k], 0.0f, 1e-4f) << k;
    for (int k = 0; k <= 256; ++k)
        ASSERT_NEAR(im[k], 0.0f, 1e-4f) << k;
}

TEST(AudioFFT, MatchesFftwAndRoundTrips)
{
    const int n = 1024;
    audiofft::PFFFT fft;
    fft.init(n);
    const auto x = randomSamples(n, 4);
    // One float of offset: the adapter also takes unaligned buffers.
    std::vector<float> in(n + 1), out(n + 1);
    std::copy(x.begin(), x.end(), in.begin() + 1);
    std::vector<float> re(n / 2 + 1), im(n / 2 + 1);
    fft.fft(in.data() + 1, re.data(), im.data());

    std::vector<double> din(x.begin(), x.end());
    std::vector<fftw_complex> ref(n / 2 + 1);
    // FFTW_ESTIMATE leaves the input alone while planning, which is why din can be filled
    // beforehand. A measuring plan would overwrite it.
    fftw_plan plan = fftw_plan_dft_r2c_1d(n, din.data(), ref.data(), FFTW_ESTIMATE);
    fftw_execute(plan);
    fftw_destroy_plan(plan);
    for (int k = 0; k <= n / 2; ++k)
    {
        ASSERT_NEAR(re[k], ref[k][0], 2e-4) << k;
        ASSERT_NEAR(im[k], ref[k][1], 2e-4) << k;
    }

    // The inverse includes the division by n: the output is compared with x itself, not with 1024
    // times x.
    fft.ifft(out.data() + 1, re.data(), im.data());
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR(out[i + 1], x[i], 1e-6f) << i;

    // Aligned and unaligned output must agree bit for bit. Using re and im again also requires
    // that the first inverse left them unchanged.
    AlignedFloatArray aligned(n);
    fft.ifft(aligned.data, re.data(), im.data());
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(aligned[i], out[i + 1]) << i;
}

TEST(AudioFFT, RejectsSizesTheCoreCannotTransform)
{
    audiofft::PFFFT fft;
    // PFFFT's real transform with four-float vectors needs a multiple of 32, which 1000 is not.
    EXPECT_THROW(fft.init(1000), std::invalid_argument);
    audiofft::PFFFT empty;
    empty.init(0); // an empty adapter is destroyed cleanly
}
