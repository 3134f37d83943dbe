// The direct-form IIR filter, its order check, the root finder and the
// pole-warping run, with SciPy's lfilter and NumPy's roots as the peers.
#include "tests/support/AllocationCounter.h"

#include "ScipyPeer.h"
#include "trackers/analysis/IirFilter.h"
#include "trackers/analysis/PolynomialRoots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <vector>

namespace
{
using C = std::complex<double>;
const std::string kOrderMessage = "Filter order out of bounds: (1 <= nb < 51, 0 <= na <= 50)\n";
// Laguerre's iteration stops once |p(x)| is within 1e-7 of its rounding
// bound, so roots are good to about a millionth, clustered ones a little
// less; a denominator rebuilt from them (conjugates a hair apart, the
// imaginary rest dropped) is as close.
constexpr double kRootTolerance = 1e-5;
constexpr double kRebuiltTolerance = 1e-6;

std::unique_ptr<IirFilter> Make(const std::vector<double>& b, const std::vector<double>& a)
{
    return IirFilter::FromPolynomials(b.data(), static_cast<int>(b.size()), a.data(), static_cast<int>(a.size()));
}

// Runs x through the filter in blocks of the given sizes, cycling.
std::vector<double> Filter(IirFilter& filter, const std::vector<double>& x, const std::vector<int>& sizes)
{
    std::vector<double> y(x.size(), 0.0);
    size_t at = 0;
    for (size_t k = 0; at < x.size(); ++k)
    {
        const int n = std::min(sizes[k % sizes.size()], static_cast<int>(x.size() - at));
        filter.input = x.data() + at;
        filter.output = y.data() + at;
        EXPECT_EQ(filter.ProcessBlock(n), IirFilter::kDone);
        at += static_cast<size_t>(n);
    }
    return y;
}

double MaxDifference(const std::vector<double>& a, const std::vector<double>& b)
{
    double worst = a.size() == b.size() ? 0.0 : INFINITY;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        worst = std::max(worst, std::fabs(a[i] - b[i]));
    return worst;
}

// Each of expected matched to a distinct nearest found root.
void ExpectSameRoots(const std::vector<C>& found, const std::vector<C>& expected, double tolerance)
{
    ASSERT_EQ(found.size(), expected.size());
    std::vector<bool> used(found.size(), false);
    for (const C& e : expected)
    {
        size_t best = found.size();
        for (size_t i = 0; i < found.size(); ++i)
            if (!used[i] && (best == found.size() || std::abs(found[i] - e) < std::abs(found[best] - e)))
                best = i;
        ASSERT_LT(best, found.size());
        used[best] = true;
        EXPECT_LT(std::abs(found[best] - e), tolerance) << e;
    }
}

std::vector<C> Pairs(const std::vector<double>& re, const std::vector<double>& im)
{
    std::vector<C> out;
    for (size_t i = 0; i < re.size() && i < im.size(); ++i)
        out.emplace_back(re[i], im[i]);
    return out;
}

// The designs SciPy makes for the peer tests, with a noise input and
// lfilter's output, and the denominators' roots.
const scipypeer::Rows& Designs()
{
    static const scipypeer::Rows rows = scipypeer::Run(R"(
rng = np.random.default_rng(7)
x = rng.standard_normal(1000)
row('x', x)
designs = {
    'butter4': signal.butter(4, 0.2),
    'cheby6': signal.cheby1(6, 1, 0.3),
    'ellip8': signal.ellip(8, 0.5, 60, 0.25, btype='highpass'),
    'fir51': (signal.firwin(51, 0.3), np.array([1.0])),
    'resonator': ([0.05, 0.0, -0.05], [1.0, -1.8 * np.cos(0.4), 0.81]),
}
for name, (b, a) in designs.items():
    row(name + '.b', b)
    row(name + '.a', a)
    row(name + '.y', signal.lfilter(b, a, x))
    # The all-pole form of the warped run with no warping: b0 as the gain.
    row(name + '.allpole', signal.lfilter([b[0]], a, x))
    r = np.roots(a) if len(a) > 1 else np.array([])
    row(name + '.re', r.real)
    row(name + '.im', r.imag)
)");
    return rows;
}

const char* const kDesigns[] = {"butter4", "cheby6", "ellip8", "fir51", "resonator"};
} // namespace

// Orders and block sizes do not change what lfilter gives.
TEST(IirFilter, MatchesScipyLfilterInAnyBlocking)
{
    const scipypeer::Rows& peer = Designs();
    ASSERT_FALSE(peer.empty());
    const std::vector<double>& x = peer.at("x");
    for (const char* name : kDesigns)
    {
        const std::string n = name;
        const std::vector<double>& expected = peer.at(n + ".y");
        for (const std::vector<int>& sizes : {std::vector<int>{1000}, {1}, {7, 64, 3}, {256}})
        {
            auto filter = Make(peer.at(n + ".b"), peer.at(n + ".a"));
            ASSERT_TRUE(filter->HasCoefficients()) << n;
            EXPECT_LT(MaxDifference(Filter(*filter, x, sizes), expected), 1e-9) << n << " blocks of " << sizes[0];
        }
        // One sample at a time through ProcessSample.
        auto filter = Make(peer.at(n + ".b"), peer.at(n + ".a"));
        std::vector<double> y(x.size());
        for (size_t i = 0; i < x.size(); ++i)
        {
            filter->input = &x[i];
            filter->output = &y[i];
            ASSERT_EQ(filter->ProcessSample(), IirFilter::kDone);
        }
        EXPECT_LT(MaxDifference(y, expected), 1e-9) << n << " by samples";
    }
}

// The state is max(na, nb - 1) long; a count of 0 changes nothing.
TEST(IirFilter, CountZeroReturnsDoneAndLeavesEverything)
{
    const scipypeer::Rows& peer = Designs();
    ASSERT_FALSE(peer.empty());
    auto filter = Make(peer.at("cheby6.b"), peer.at("cheby6.a"));
    EXPECT_EQ(filter->state.size(), 6u);
    auto fir = Make(peer.at("fir51.b"), peer.at("fir51.a"));
    EXPECT_EQ(fir->state.size(), 50u);
    EXPECT_EQ(fir->na, 0);
    EXPECT_EQ(fir->nb, 51);

    double untouched = 42.0;
    filter->input = nullptr;
    filter->output = &untouched;
    EXPECT_EQ(filter->ProcessBlock(0), IirFilter::kDone);
    EXPECT_EQ(untouched, 42.0);
    // Interleaved empty runs leave the result as lfilter's.
    std::vector<double> y = Filter(*filter, peer.at("x"), {0, 100, 0, 0, 37});
    EXPECT_LT(MaxDifference(y, peer.at("cheby6.y")), 1e-9);
    EXPECT_EQ(filter->ProcessBlock(-1), IirFilter::kFailed);
}

// 1 <= nb <= 51 coefficients and a denominator degree of 0..50 are taken;
// anything else prints the order message and leaves a filter that filters
// nothing (it fails instead of reading coefficients it has not got).
TEST(IirFilter, OrderBoundsAreCheckedWithTheOrderMessage)
{
    struct Case
    {
        int nb, na;
        bool accepted;
    };
    const Case cases[] = {{1, 0, true},  {51, 50, true},  {52, 0, false}, {1, 51, false},
                          {0, 3, false}, {52, 51, false}, {10, 8, true},  {51, 0, true}};
    for (const Case& c : cases)
    {
        const std::vector<double> b(static_cast<size_t>(c.nb), 0.01), a(static_cast<size_t>(c.na) + 1, 0.0);
        testing::internal::CaptureStderr();
        auto filter = IirFilter::FromPolynomials(c.nb > 0 ? b.data() : nullptr, c.nb, a.data(), c.na + 1);
        const std::string printed = testing::internal::GetCapturedStderr();
        ASSERT_NE(filter, nullptr);
        EXPECT_EQ(filter->HasCoefficients(), c.accepted) << c.nb << "/" << c.na;
        EXPECT_EQ(printed, c.accepted ? "" : kOrderMessage) << c.nb << "/" << c.na;
        std::vector<double> x(8, 1.0), y(8, 5.0);
        filter->input = x.data();
        filter->output = y.data();
        EXPECT_EQ(filter->ProcessBlock(8), c.accepted ? IirFilter::kDone : IirFilter::kFailed);
        if (!c.accepted)
        {
            EXPECT_EQ(y, std::vector<double>(8, 5.0));
            EXPECT_TRUE(filter->state.empty());
            EXPECT_EQ(filter->ProcessWarped(8), IirFilter::kFailed);
        }
    }
    // InitState and InitWithPoles check the counts set by hand.
    IirFilter byHand;
    byHand.nb = 52;
    testing::internal::CaptureStderr();
    EXPECT_EQ(byHand.InitState(), IirFilter::kFailed);
    EXPECT_EQ(byHand.InitWithPoles(), IirFilter::kFailed);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), kOrderMessage + kOrderMessage);
    byHand.nb = 3;
    byHand.na = 2;
    EXPECT_EQ(byHand.InitState(), IirFilter::kDone);
    EXPECT_EQ(byHand.state.size(), 2u);
}

// The poles are the denominator's roots (NumPy's), in order of falling radius.
TEST(IirFilter, PolesAreTheDenominatorsRootsByFallingRadius)
{
    const scipypeer::Rows& peer = Designs();
    ASSERT_FALSE(peer.empty());
    for (const char* name : kDesigns)
    {
        const std::string n = name;
        auto filter = Make(peer.at(n + ".b"), peer.at(n + ".a"));
        ASSERT_EQ(filter->InitWithPoles(), IirFilter::kDone) << n;
        ASSERT_EQ(filter->poles.size(), static_cast<size_t>(filter->na)) << n;
        ExpectSameRoots(filter->poles, Pairs(peer.at(n + ".re"), peer.at(n + ".im")), kRootTolerance);
        for (size_t i = 1; i < filter->poles.size(); ++i)
            EXPECT_GE(std::abs(filter->poles[i - 1]), std::abs(filter->poles[i]) - 1e-15) << n;
    }
}

// Laguerre's method and deflation on polynomials with known roots, against
// NumPy's roots for random ones.
TEST(IirFilter, RootFinderFindsKnownAndRandomRoots)
{
    // z^2 + 1: +-i. (z - 0.5)(z + 0.25)(z - 2): real roots stay real.
    {
        const C a[] = {1.0, 0.0, 1.0};
        C roots[2], scratch[3];
        FindPolynomialRoots(a, 2, roots, scratch);
        ExpectSameRoots({roots, roots + 2}, {C(0, 1), C(0, -1)}, 1e-12);
    }
    {
        const C a[] = {0.25, 0.375, -2.25, 1.0};
        C roots[3], scratch[4];
        FindPolynomialRoots(a, 3, roots, scratch);
        EXPECT_EQ(roots[0].imag(), 0.0);
        EXPECT_EQ(roots[1].imag(), 0.0);
        EXPECT_EQ(roots[2].imag(), 0.0);
        EXPECT_NEAR(roots[0].real(), -0.25, 1e-12); // in order of their real parts
        EXPECT_NEAR(roots[1].real(), 0.5, 1e-12);
        EXPECT_NEAR(roots[2].real(), 2.0, 1e-12);
    }
    const scipypeer::Rows peer = scipypeer::Run(R"(
rng = np.random.default_rng(11)
for k in range(4):
    p = rng.standard_normal(11)
    row('p%d' % k, p)
    r = np.roots(p[::-1])
    row('re%d' % k, r.real)
    row('im%d' % k, r.imag)
)");
    ASSERT_FALSE(peer.empty());
    for (int k = 0; k < 4; ++k)
    {
        const std::vector<double>& p = peer.at("p" + std::to_string(k));
        std::vector<C> a(p.begin(), p.end());
        std::vector<C> roots(10), scratch(11);
        FindPolynomialRoots(a.data(), 10, roots.data(), scratch.data());
        ExpectSameRoots(roots, Pairs(peer.at("re" + std::to_string(k)), peer.at("im" + std::to_string(k))),
                        kRootTolerance);
    }
}

// Without factors (or with factors of 0 or outside -1..1) the warped run is
// the all-pole filter of the design with b0 as gain.
TEST(IirFilter, UnwarpedRunIsTheAllPoleFilterWithGainB0)
{
    const scipypeer::Rows& peer = Designs();
    ASSERT_FALSE(peer.empty());
    const std::vector<double>& x = peer.at("x");
    for (const char* name : {"butter4", "cheby6", "resonator"})
    {
        const std::string n = name;
        for (const double factor : {0.0, 1.5, -1.01})
        {
            auto filter = Make(peer.at(n + ".b"), peer.at(n + ".a"));
            ASSERT_EQ(filter->InitWithPoles(), IirFilter::kDone);
            const double radius = factor, angle = factor;
            filter->radiusFactor = &radius;
            filter->angleFactor = &angle;
            std::vector<double> y(x.size());
            filter->input = x.data();
            filter->output = y.data();
            ASSERT_EQ(filter->ProcessWarped(static_cast<int>(x.size())), IirFilter::kDone);
            EXPECT_LT(MaxDifference(y, peer.at(n + ".allpole")), kRebuiltTolerance) << n << " factor " << factor;
            for (size_t k = 0; k < filter->poles.size(); ++k)
                EXPECT_EQ(filter->warpedPoles[k], filter->poles[k]) << n;
        }
    }
}

// Radius factor d and angle factor c on the complex poles of a design;
// real poles never move, the denominator is rebuilt from the warped poles,
// and the designed poles stay for the next run.
TEST(IirFilter, WarpingScalesComplexPolesOnly)
{
    const scipypeer::Rows& peer = Designs();
    ASSERT_FALSE(peer.empty());
    constexpr double kPi = 3.14159265;
    struct Case
    {
        double d, c;
    };
    const Case cases[] = {{1.0, 0.0}, {0.5, 0.0}, {-0.5, 0.0}, {-1.0, 0.0}, {0.0, 1.0}, {0.0, -0.5}, {0.3, 0.4}};
    // ellip8 high-pass has complex poles only; butter4 and cheby6 low-pass too;
    // add a real pole to cheby6 by hand.
    std::vector<double> a = peer.at("cheby6.a");
    std::vector<double> withReal(a.size() + 1, 0.0);
    for (size_t k = 0; k < a.size(); ++k)
    {
        withReal[k] += a[k];
        withReal[k + 1] -= 0.3 * a[k]; // times (1 - 0.3 z^-1)
    }
    for (const Case& w : cases)
    {
        auto filter = Make({0.1}, withReal);
        ASSERT_EQ(filter->InitWithPoles(), IirFilter::kDone);
        filter->radiusFactor = &w.d;
        filter->angleFactor = &w.c;
        double silence[4] = {}, out[4] = {};
        filter->input = silence;
        filter->output = out;
        ASSERT_EQ(filter->ProcessWarped(4), IirFilter::kDone);

        double reference = 0.0, largestAngle = 0.0;
        for (const C& p : filter->poles)
            if (reference == 0.0 && std::fabs(p.imag()) > 1e-6)
                reference = std::abs(p);
        for (const C& p : filter->poles)
            largestAngle = std::max(largestAngle, std::arg(p));
        int realPoles = 0;
        for (size_t k = 0; k < filter->poles.size(); ++k)
        {
            const C p = filter->poles[k], q = filter->warpedPoles[k];
            if (std::fabs(p.imag()) <= 1e-6)
            {
                ++realPoles;
                EXPECT_EQ(q, p);
                continue;
            }
            double r = std::abs(p), theta = std::arg(p);
            if (w.d > 0.0)
                r *= (1.0 / reference - 1.0) * w.d + 1.0;
            if (w.d < 0.0)
                r *= w.d + 1.0;
            if (w.c > 0.0)
                theta *= (1.0 - largestAngle / kPi) * w.c + 1.0;
            if (w.c < 0.0)
                theta *= w.c + 1.0;
            EXPECT_NEAR(std::abs(q), r, 1e-12) << w.d << ", " << w.c;
            if (r > 0.0) // a pole pulled to the origin has no angle
            {
                EXPECT_NEAR(std::remainder(std::arg(q) - theta, 2 * kPi), 0.0, 1e-9) << w.d << ", " << w.c;
            }
        }
        EXPECT_EQ(realPoles, 1);
        if (w.d == 1.0)
        {
            EXPECT_NEAR(std::abs(filter->warpedPoles[0]), 1.0, 1e-12); // the largest on the unit circle
        }
        // The rebuilt denominator has the warped poles as its roots.
        for (const C& q : filter->warpedPoles)
        {
            C value = 1.0;
            for (int k = 1; k <= filter->na; ++k)
                value = value * q + filter->Denominator()[k - 1];
            EXPECT_LT(std::abs(value), kRebuiltTolerance) << w.d << ", " << w.c;
        }
    }
}

// Only real poles and a positive radius factor: there is no reference
// radius, and nothing moves.
TEST(IirFilter, WarpingWithoutComplexPolesChangesNothing)
{
    // (1 - 0.5 z^-1)(1 + 0.3 z^-1)
    auto filter = Make({1.0}, {1.0, -0.2, -0.15});
    ASSERT_EQ(filter->InitWithPoles(), IirFilter::kDone);
    const double d = 1.0, c = 1.0;
    filter->radiusFactor = &d;
    filter->angleFactor = &c;
    std::vector<double> x(64, 0.0), y(64, 0.0);
    x[0] = 1.0;
    filter->input = x.data();
    filter->output = y.data();
    ASSERT_EQ(filter->ProcessWarped(64), IirFilter::kDone);
    EXPECT_EQ(filter->warpedPoles, filter->poles);
    EXPECT_NEAR(filter->Denominator()[0], -0.2, 1e-12);
    EXPECT_NEAR(filter->Denominator()[1], -0.15, 1e-12);
    // The impulse response of 1 / ((1 - 0.5 z^-1)(1 + 0.3 z^-1)).
    for (int n = 0; n < 64; ++n)
        EXPECT_NEAR(y[static_cast<size_t>(n)], (std::pow(0.5, n + 1) - std::pow(-0.3, n + 1)) / 0.8, 1e-12) << n;
}

TEST(IirFilter, RunsAllocateNothing)
{
    const scipypeer::Rows& peer = Designs();
    ASSERT_FALSE(peer.empty());
    auto filter = Make(peer.at("ellip8.b"), peer.at("ellip8.a"));
    ASSERT_EQ(filter->InitWithPoles(), IirFilter::kDone);
    const double d = 0.5, c = -0.2;
    filter->radiusFactor = &d;
    filter->angleFactor = &c;
    std::vector<double> y(1000);
    filter->input = peer.at("x").data();
    filter->output = y.data();
    tonvik::test::ScopedAllocationCount count;
    filter->ProcessBlock(1000);
    filter->ProcessWarped(1000);
    filter->ProcessSample();
    EXPECT_EQ(count.Allocations(), 0);
}
