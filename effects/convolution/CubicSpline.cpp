/*
 * Turns knots into polynomial coefficients once, then evaluates them at any position. SetPoints
 * solves a banded linear system for b, half the second derivative at each knot, and derives a and
 * c from neighbouring b values; Evaluate only reads the stored results. Before SetPoints has run
 * there are no knots, and Evaluate answers 0.
 */
#include "effects/convolution/CubicSpline.h"

#include "effects/convolution/BandMatrix.h"

#include <algorithm>
#include <cassert>

void CubicSpline::SetPoints(const std::vector<double>& x, const std::vector<double>& y, bool cubic)
{
    assert(x.size() == y.size() && x.size() >= 3);
    knotX = x;
    knotY = y;
    const int n = static_cast<int>(x.size());
    const auto at = [](const std::vector<double>& v, int i) { return v[static_cast<size_t>(i)]; };
    a.assign(static_cast<size_t>(n), 0.0);
    b.assign(static_cast<size_t>(n), 0.0);
    c.assign(static_cast<size_t>(n), 0.0);

    if (cubic)
    {
        BandMatrix matrix(n);
        std::vector<double> rhs(static_cast<size_t>(n), 0.0);
        // Row i demands that the two segments meeting at knot i have the same slope there. Knots
        // (0,0), (1,1), (2,0) with natural ends give 4/3 x b[1] = -1 - 1, so b[1] = -1.5.
        for (int i = 1; i < n - 1; ++i)
        {
            matrix.At(i, i - 1) = (at(x, i) - at(x, i - 1)) / 3.0;
            matrix.At(i, i) = 2.0 * (at(x, i + 1) - at(x, i - 1)) / 3.0;
            matrix.At(i, i + 1) = (at(x, i + 1) - at(x, i)) / 3.0;
            rhs[static_cast<size_t>(i)] = (at(y, i + 1) - at(y, i)) / (at(x, i + 1) - at(x, i)) -
                                          (at(y, i) - at(y, i - 1)) / (at(x, i) - at(x, i - 1));
        }
        // As b is half the second derivative, this row reads 2 b[0] = leftValue. The other branch
        // fixes the slope at the first knot instead.
        if (left == kSecondDerivative)
        {
            matrix.At(0, 0) = 2.0;
            matrix.At(0, 1) = 0.0;
            rhs[0] = leftValue;
        }
        else
        {
            matrix.At(0, 0) = 2.0 * (at(x, 1) - at(x, 0));
            matrix.At(0, 1) = at(x, 1) - at(x, 0);
            rhs[0] = 3.0 * ((at(y, 1) - at(y, 0)) / (at(x, 1) - at(x, 0)) - leftValue);
        }
        if (right == kSecondDerivative)
        {
            matrix.At(n - 1, n - 1) = 2.0;
            matrix.At(n - 1, n - 2) = 0.0;
            rhs[static_cast<size_t>(n - 1)] = rightValue;
        }
        else
        {
            matrix.At(n - 1, n - 1) = 2.0 * (at(x, n - 1) - at(x, n - 2));
            matrix.At(n - 1, n - 2) = at(x, n - 1) - at(x, n - 2);
            rhs[static_cast<size_t>(n - 1)] =
                3.0 * (rightValue - (at(y, n - 1) - at(y, n - 2)) / (at(x, n - 1) - at(x, n - 2)));
        }
        b = matrix.Solve(rhs);
        // In the example above a[0] = (-1.5 - 0) / 3 = -0.5 and c[0] = 1 - (0 - 1.5) / 3 = 1.5, so
        // the segment reaches y = 1 at h = 1.
        for (int i = 0; i < n - 1; ++i)
        {
            const double h = at(x, i + 1) - at(x, i);
            a[static_cast<size_t>(i)] = (at(b, i + 1) - at(b, i)) / 3.0 / h;
            c[static_cast<size_t>(i)] = (at(y, i + 1) - at(y, i)) / h - (2.0 * at(b, i) + at(b, i + 1)) * h / 3.0;
        }
    }
    else
    {
        // a and b keep their zeros, which reduces the cubic formula in Evaluate to a line.
        for (int i = 0; i < n - 1; ++i)
            c[static_cast<size_t>(i)] = (at(y, i + 1) - at(y, i)) / (at(x, i + 1) - at(x, i));
    }

    b0 = forceLinearExtrapolation ? 0.0 : b[0];
    c0 = c[0];
    const double h = at(x, n - 1) - at(x, n - 2);
    a[static_cast<size_t>(n - 1)] = 0.0;
    // The slope of the last segment at its right end, so the curve passes the last knot without a
    // kink.
    c[static_cast<size_t>(n - 1)] = 3.0 * at(a, n - 2) * h * h + 2.0 * at(b, n - 2) * h + at(c, n - 2);
    if (forceLinearExtrapolation)
        b[static_cast<size_t>(n - 1)] = 0.0;
}

double CubicSpline::Evaluate(double x) const
{
    const size_t n = knotX.size();
    if (n == 0)
        return 0.0;
    const auto it = std::lower_bound(knotX.begin(), knotX.end(), x);
    // lower_bound finds the first knot not below x, so x equal to inner knot i is evaluated at the
    // right end of segment i - 1, and the last knot with segment n - 2.
    const size_t idx = it == knotX.begin() ? 0 : static_cast<size_t>(it - knotX.begin()) - 1;
    if (x < knotX[0])
    {
        const double h = x - knotX[0];
        return (b0 * h + c0) * h + knotY[0];
    }
    if (x > knotX[n - 1])
    {
        const double h = x - knotX[n - 1];
        return (b[n - 1] * h + c[n - 1]) * h + knotY[n - 1];
    }
    const double h = x - knotX[idx];
    return ((a[idx] * h + b[idx]) * h + c[idx]) * h + knotY[idx];
}
