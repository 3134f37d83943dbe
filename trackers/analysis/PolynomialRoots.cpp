/*
 * Finds the complex roots of a polynomial in two passes. FindPolynomialRoots lets laguer find one
 * root at a time on a copy in scratch that loses a degree after each, then runs laguer again from
 * every estimate on the full coefficients, because each division passes its rounding error on to
 * later roots. The input array is only read. CompareDescending orders poles and takes no part in
 * the root search.
 */
#include "trackers/analysis/PolynomialRoots.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{
constexpr int kStepsPerFraction = 10;
constexpr int kFractions = 8;
constexpr int kMaxIterations = kStepsPerFraction * kFractions;
constexpr double kRoundingShare = 1e-7;
constexpr double kRealShare = 4e-6; // imaginary parts this small against the real part are noise
// Entry 0 is not read, because iterations count from 1: iteration 10 uses entry 1 (0.5) and
// iteration 80 entry 8 (1.0).
constexpr double kFractionsOfStep[kFractions + 1] = {0.0, 0.5, 0.25, 0.75, 0.13, 0.38, 0.62, 0.88, 1.0};
} // namespace

std::complex<double> laguer(const std::complex<double>* a, int degree, std::complex<double> start)
{
    using C = std::complex<double>;
    C x = start;
    const double m = static_cast<double>(degree);
    for (int iteration = 1; iteration <= kMaxIterations; ++iteration)
    {
        // p(x), p'(x) and p''(x) / 2 by Horner, with the bound of the
        // rounding error of p(x).
        C p = a[degree], d = 0.0, f = 0.0;
        double error = std::abs(p);
        const double size = std::abs(x);
        for (int j = degree - 1; j >= 0; --j)
        {
            f = x * f + d;
            d = x * d + p;
            p = x * p + a[j];
            error = std::abs(p) + size * error;
        }
        // A p of exactly zero returns here too, so the divisions by p below never meet zero.
        if (std::abs(p) <= kRoundingShare * error)
            return x;

        const C g = d / p;
        const C g2 = g * g;
        const C h = g2 - 2.0 * f / p;
        const C root = std::sqrt((m - 1.0) * (m * h - g2));
        C plus = g + root;
        const C minus = g - root;
        const double plusSize = std::abs(plus), minusSize = std::abs(minus);
        // The larger denominator gives the shorter step, towards the nearer root. For degree 1 the
        // square root vanishes and the step is p / p', which lands on the root at once.
        if (plusSize < minusSize)
            plus = minus;
        const double i = static_cast<double>(iteration);
        const C step = std::max(plusSize, minusSize) > 0.0 ? m / plus : (1.0 + size) * C(std::cos(i), std::sin(i));
        const C next = x - step;
        if (next == x)
            return x;
        if (iteration % kStepsPerFraction != 0)
            x = next;
        else
            x -= kFractionsOfStep[iteration / kStepsPerFraction] * step;
    }
    std::fputs("too many iterations in laguer\n", stderr);
    return x;
}

void FindPolynomialRoots(const std::complex<double>* a, int degree, std::complex<double>* roots,
                         std::complex<double>* scratch)
{
    using C = std::complex<double>;
    if (degree <= 0)
        return;
    std::copy(a, a + degree + 1, scratch);
    for (int j = degree; j >= 1; --j)
    {
        C x = laguer(scratch, j, C(0.0, 0.0));
        if (std::fabs(x.imag()) <= kRealShare * std::fabs(x.real()))
            x = C(x.real(), 0.0);
        roots[j - 1] = x;
        // Divide (z - x) out of the remaining polynomial.
        C carry = scratch[j];
        // Synthetic division from the top coefficient down; the last carry is the remainder and is
        // dropped. For 2 - 3z + z^2 and x = 1, scratch {2, -3, 1} becomes {-2, 1, 1}, of which the
        // next round reads only {-2, 1}, that is z - 2.
        for (int k = j - 1; k >= 0; --k)
        {
            const C coefficient = scratch[k];
            scratch[k] = carry;
            carry = x * carry + coefficient;
        }
    }
    for (int j = 0; j < degree; ++j)
        roots[j] = laguer(a, degree, roots[j]);
    // Insertion sort: stable, and it needs no buffer.
    for (int j = 1; j < degree; ++j)
    {
        const C root = roots[j];
        int k = j - 1;
        for (; k >= 0 && roots[k].real() > root.real(); --k)
            roots[k + 1] = roots[k];
        roots[k + 1] = root;
    }
}

bool CompareDescending(const PolarPole& a, const PolarPole& b)
{
    return a.radius > b.radius;
}
