// The PADsynth table: silence without harmonics, the peak it is scaled to,
// where a harmonic's energy lands, and its inverse transform against FFTW's
// double-precision complex-to-real inverse of the same spectrum.
#include "core/PadSynthTable.h"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{
// The helpers below read this many samples, so buffers passed to them must have at least kN
// entries.
constexpr int kN = PadSynthTable::kSize;

double Peak(const double* v)
{
    double m = 0.0;
    for (int i = 0; i < kN; ++i)
        m = std::max(m, std::fabs(v[i]));
    return m;
}

// Each entry is frequency ratio, amplitude and bandwidth in cents. The ratio 7.5 shows that
// harmonics need not be whole multiples.
std::vector<PadSynthTable::Harmonic> StringHarmonics()
{
    return {{1.0f, 1.0f, 30.0f}, {2.0f, 0.5f, 30.0f}, {3.0f, 0.3f, 30.0f}, {7.5f, 0.1f, 60.0f}};
}
} // namespace

TEST(PadSynthTable, NoHarmonicsGivesAnAllZeroTable)
{
    auto table = std::make_unique<PadSynthTable>();
    // Starts at 7 so that a Generate that returned early without writing would fail.
    std::vector<double> out(kN, 7.0);
    table->Generate(44100.0, {}, 220.0, 1.0, out.data());
    EXPECT_EQ(Peak(out.data()), 0.0);
}

TEST(PadSynthTable, TablesPeakAtOneOverRootTwo)
{
    struct Case
    {
        double sampleRate, base;
        std::vector<PadSynthTable::Harmonic> harmonics;
    };
    const Case cases[] = {
        {172.265625, 1.0, {{1.0f, 0.001f, 1200.0f}}}, // the wobble noise
        {44100.0, 220.0, StringHarmonics()},
        {48000.0, 55.0, {{1.0f, 1.0f, 5.0f}}},
    };
    // One table serves all cases, so nothing from an earlier Generate may leak into the next.
    auto table = std::make_unique<PadSynthTable>();
    std::vector<double> out(kN);
    for (const Case& c : cases)
    {
        table->Generate(c.sampleRate, c.harmonics, c.base, 1.0, out.data());
        // The divisor is the rounded 1.4142. The exact root of 2 would be off by about 7e-6, far
        // beyond this tolerance.
        EXPECT_NEAR(Peak(out.data()), 1.0 / 1.4142, 1e-12) << c.base;
    }
}

TEST(PadSynthTable, EachHarmonicsEnergySitsInItsBand)
{
    auto table = std::make_unique<PadSynthTable>();
    std::vector<double> out(kN);
    table->Generate(44100.0, {{1.0f, 1.0f, 20.0f}}, 441.0, 1.0, out.data());
    const std::complex<double>* s = table->Spectrum();
    // 441 Hz at 44.1 kHz is bin 2621.44; 20 cents are about 5.1 Hz, four
    // bandwidths either side about +-61 bins.
    double inside = 0.0, outside = 0.0;
    for (int i = 0; i <= PadSynthTable::kBins; ++i)
        (std::abs(i - 2621) <= 61 ? inside : outside) += std::norm(s[i]);
    EXPECT_GT(inside, 0.0);
    // Exactly zero, so the harmonic's profile must be cut off at its edge and not just fade out.
    EXPECT_EQ(outside, 0.0);
    EXPECT_EQ(s[PadSynthTable::kBins], std::complex<double>(0.0, 0.0));
}

TEST(PadSynthTable, InverseTransformEqualsFftwsComplexToRealInverse)
{
    // A fixed seed makes rand() repeat its sequence from run to run.
    std::srand(7);
    auto table = std::make_unique<PadSynthTable>();
    std::vector<double> out(kN);
    table->Generate(44100.0, StringHarmonics(), 110.0, 1.3, out.data());

    std::vector<double> ours(kN);
    // Works on the spectrum that Generate left behind, and must keep it intact because it is
    // copied for FFTW below.
    table->InverseTransform(ours.data());

    // A real signal of kN samples needs just kN / 2 + 1 complex bins.
    fftw_complex* in = fftw_alloc_complex(PadSynthTable::kBins + 1);
    double* reference = fftw_alloc_real(kN);
    const fftw_plan plan = fftw_plan_dft_c2r_1d(kN, in, reference, FFTW_ESTIMATE);
    const std::complex<double>* s = table->Spectrum();
    // FFTW may overwrite its input in a complex-to-real transform, so it gets a copy.
    for (int i = 0; i <= PadSynthTable::kBins; ++i)
    {
        in[i][0] = s[i].real();
        in[i][1] = s[i].imag();
    }
    fftw_execute(plan);

    const double peak = Peak(reference);
    ASSERT_GT(peak, 0.0);
    double worst = 0.0;
    for (int i = 0; i < kN; ++i)
        worst = std::max(worst, std::fabs(ours[i] - reference[i]));
    // Judged relative to the peak, because neither inverse is normalised.
    EXPECT_LE(worst / peak, 1e-9);

    // Generate's table is that inverse over its peak times 1.4142.
    const double divisor = Peak(ours.data()) * 1.4142;
    // The odd step picks about 64 samples spread over the table.
    for (int i = 0; i < kN; i += 4097)
        EXPECT_NEAR(out[i], ours[i] / divisor, 1e-12);

    fftw_destroy_plan(plan);
    fftw_free(reference);
    fftw_free(in);
}
