// The IIR Hilbert transformer: its branches against SciPy's lfilter on
// NumPy's products of the allpass sections, the 90-degree split across the
// audio band, the single-sideband shift of a real tone, and its failures.
#include "tests/support/AllocationCounter.h"

#include "ScipyPeer.h"
#include "trackers/analysis/HilbertTransformer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace
{
constexpr double kPi = 3.141592653589793;

std::vector<double> Tone(double hz, double rate, int count)
{
    std::vector<double> s(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        s[static_cast<size_t>(i)] = std::sin(2.0 * kPi * hz * i / rate);
    return s;
}

// Amplitude of the component at hz (a single DFT bin over whole periods of
// the window, Hann-weighted).
double Level(const std::vector<double>& s, size_t from, double hz, double rate)
{
    std::complex<double> sum = 0.0;
    double weights = 0.0;
    const size_t n = s.size() - from;
    for (size_t i = 0; i < n; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(i) / static_cast<double>(n));
        sum += w * s[from + i] * std::polar(1.0, -2.0 * kPi * hz * static_cast<double>(i) / rate);
        weights += w;
    }
    return 2.0 * std::abs(sum) / weights;
}

// The response of numerator / denominator (powers of z^-1) at hz.
std::complex<double> Response(const std::vector<double>& b, const std::vector<double>& a, double hz, double rate)
{
    const std::complex<double> z1 = std::polar(1.0, -2.0 * kPi * hz / rate);
    std::complex<double> num = 0.0, den = 0.0, power = 1.0;
    for (size_t k = 0; k < std::max(a.size(), b.size()); ++k, power *= z1)
    {
        if (k < b.size())
            num += b[k] * power;
        if (k < a.size())
            den += a[k] * power;
    }
    return num / den;
}

const scipypeer::Rows& Branches()
{
    static const scipypeer::Rows rows = scipypeer::Run(R"(
A = [0.6923878, 0.9360654322959, 0.9882295226860, 0.9987488452737]
B = [0.4021921162426, 0.8561710882420, 0.9722909545651, 0.9952884791278]
def branch(c, delay):
    num, den = np.array([1.0]), np.array([1.0])
    for x in c:
        num = np.polymul(num, [x * x, 0.0, -1.0])
        den = np.polymul(den, [1.0, 0.0, -x * x])
    return (np.concatenate([[0.0], num]) if delay else num), den
rng = np.random.default_rng(3)
x = rng.standard_normal(1024)
row('x', x)
for name, c, delay in (('A', A, True), ('B', B, False)):
    b, a = branch(c, delay)
    row(name + '.b', b)
    row(name + '.a', a)
    row(name + '.y', signal.lfilter(b, a, x))
    f = np.array([30.0, 100.0, 1000.0, 5000.0, 15000.0, 20000.0])
    w, h = signal.freqz(b, a, worN=f, fs=44100.0)
    row(name + '.phase', np.unwrap(np.angle(h)))
)");
    return rows;
}
} // namespace

// The branch cascades are NumPy's products of the four sections; the
// analytic signal is half of branch B (real) and half of branch A
// (imaginary) as lfilter runs them, block after block.
TEST(HilbertTransformer, BranchesMatchScipy)
{
    const scipypeer::Rows& peer = Branches();
    ASSERT_FALSE(peer.empty());
    std::vector<double> numerator, denominator;
    HilbertBranchPolynomials(kHilbertBranchA, true, numerator, denominator);
    ASSERT_EQ(numerator.size(), 10u);
    ASSERT_EQ(denominator.size(), 9u);
    for (size_t k = 0; k < numerator.size(); ++k)
        EXPECT_NEAR(numerator[k], peer.at("A.b")[k], 1e-15);
    for (size_t k = 0; k < denominator.size(); ++k)
        EXPECT_NEAR(denominator[k], peer.at("A.a")[k], 1e-15);
    HilbertBranchPolynomials(kHilbertBranchB, false, numerator, denominator);
    ASSERT_EQ(numerator.size(), 9u);
    for (size_t k = 0; k < numerator.size(); ++k)
        EXPECT_NEAR(numerator[k], peer.at("B.b")[k], 1e-15);

    auto t = init_hilbert(256, 44100.0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->phase, 0.0);
    const std::vector<double>& x = peer.at("x");
    for (int block = 0; block < 4; ++block)
    {
        std::vector<double> samples(x.begin() + block * 256, x.begin() + (block + 1) * 256);
        ASSERT_EQ(analytic(t.get(), samples.data()), IirFilter::kDone);
        for (size_t i = 0; i < 256; ++i)
        {
            const size_t at = static_cast<size_t>(block) * 256 + i;
            ASSERT_NEAR(samples[i], 0.5 * peer.at("B.y")[at], 1e-10) << at;
            ASSERT_NEAR(t->imaginary[i], 0.5 * peer.at("A.y")[at], 1e-10) << at;
        }
    }
}

// Both branches are allpass, and branch A lags branch B by 90 degrees within
// a degree from 30 Hz to 20 kHz at 44.1 kHz (freqz agrees).
TEST(HilbertTransformer, BranchesStayNinetyDegreesApart)
{
    const scipypeer::Rows& peer = Branches();
    ASSERT_FALSE(peer.empty());
    std::vector<double> bA, aA, bB, aB;
    HilbertBranchPolynomials(kHilbertBranchA, true, bA, aA);
    HilbertBranchPolynomials(kHilbertBranchB, false, bB, aB);
    const double checked[] = {30.0, 100.0, 1000.0, 5000.0, 15000.0, 20000.0};
    for (size_t i = 0; i < 6; ++i)
    {
        const std::complex<double> a = Response(bA, aA, checked[i], 44100.0);
        const std::complex<double> b = Response(bB, aB, checked[i], 44100.0);
        EXPECT_NEAR(std::abs(a), 1.0, 1e-9);
        EXPECT_NEAR(std::abs(b), 1.0, 1e-9);
        const double split = std::arg(a / b) * 180.0 / kPi;
        EXPECT_NEAR(split, -90.0, 1.0) << checked[i] << " Hz";
        const double scipySplit = std::remainder(peer.at("A.phase")[i] - peer.at("B.phase")[i], 2.0 * kPi);
        EXPECT_NEAR(std::arg(a / b), scipySplit, 1e-9) << checked[i] << " Hz";
    }
    for (double hz = 20.0; hz < 21000.0; hz *= 1.05)
        EXPECT_NEAR(std::arg(Response(bA, aA, hz, 44100.0) / Response(bB, aB, hz, 44100.0)) * 180.0 / kPi, -90.0, 1.0)
            << hz << " Hz";
}

// A 1 kHz tone shifted by +100 Hz and -250 Hz: the tone moves, its mirror
// image stays 40 dB down, and the level is kept. 64-sample blocks give what
// one long block gives: the oscillator's phase carries over.
TEST(HilbertTransformer, FrequencyShiftMovesAToneAndKeepsPhaseAcrossBlocks)
{
    const double rate = 44100.0;
    const int total = 64 * 690; // about one second
    for (const double shift : {100.0, -250.0})
    {
        const std::vector<double> tone = Tone(1000.0, rate, total);
        std::vector<double> whole = tone;
        auto longBlock = init_hilbert(total, rate);
        ASSERT_NE(longBlock, nullptr);
        ASSERT_EQ(FrequencyShift(longBlock.get(), whole.data(), shift), IirFilter::kDone);

        std::vector<double> blocked = tone;
        auto shortBlocks = init_hilbert(64, rate);
        ASSERT_NE(shortBlocks, nullptr);
        for (int b = 0; b < total / 64; ++b)
            ASSERT_EQ(FrequencyShift(shortBlocks.get(), blocked.data() + b * 64, shift), IirFilter::kDone);
        double worst = 0.0;
        for (size_t i = 0; i < whole.size(); ++i)
            worst = std::max(worst, std::fabs(whole[i] - blocked[i]));
        EXPECT_LT(worst, 1e-9) << shift;
        EXPECT_NEAR(shortBlocks->phase, std::fmod(total * shift * 6.2831853 / rate, 2.0 * kPi), 1e-9);

        // Past the branches' settling time.
        const size_t from = 4096;
        const double moved = Level(blocked, from, 1000.0 + shift, rate);
        const double image = Level(blocked, from, 1000.0 - shift, rate);
        const double left = Level(blocked, from, 1000.0, rate);
        EXPECT_NEAR(moved, 1.0, 0.01) << shift;
        EXPECT_LT(image, 0.01 * moved) << shift;
        EXPECT_LT(left, 0.01 * moved) << shift;
    }
}

// No block length, no rate, or no transformer: a message on the standard
// error stream and a failure, never the end of the process.
TEST(HilbertTransformer, FailuresAreReportedAndReturned)
{
    for (const auto& [n, rate] : {std::pair<int, double>{0, 44100.0}, {-5, 44100.0}, {64, 0.0}, {64, NAN}})
    {
        testing::internal::CaptureStderr();
        EXPECT_EQ(init_hilbert(n, rate), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Hilbert transformer initialization failed init_hilbert()\n");
    }
    double samples[4] = {1.0, 2.0, 3.0, 4.0};
    testing::internal::CaptureStderr();
    EXPECT_EQ(analytic(nullptr, samples), IirFilter::kFailed);
    EXPECT_EQ(FrequencyShift(nullptr, samples, 10.0), IirFilter::kFailed);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Hilbert transformer initialization not previously called, analytic()\n"
              "Hilbert transformer initialization not previously called, analytic()\n");
    EXPECT_EQ(samples[0], 1.0);
}

TEST(HilbertTransformer, BlocksAllocateNothing)
{
    auto t = init_hilbert(128, 48000.0);
    ASSERT_NE(t, nullptr);
    std::vector<double> samples = Tone(440.0, 48000.0, 128);
    tonvik::test::ScopedAllocationCount count;
    for (int i = 0; i < 10; ++i)
    {
        analytic(t.get(), samples.data());
        FrequencyShift(t.get(), samples.data(), 30.0);
    }
    EXPECT_EQ(count.Allocations(), 0);
}
