/*
 * Solves tridiagonal linear systems held as three diagonals. The caller fills the band through At
 * and calls Solve, which overwrites the matrix with its factors and then substitutes forward and
 * backward. The entries must therefore be filled anew before another Solve.
 */
#include "effects/convolution/BandMatrix.h"

#include <cassert>
#include <cstddef>

BandMatrix::BandMatrix(int size)
{
    Resize(size);
}

void BandMatrix::Resize(int size)
{
    const std::size_t n = size > 0 ? static_cast<std::size_t>(size) : 0;
    upper.assign(n, 0.0);
    diagonal.assign(n, 0.0);
    lower.assign(n, 0.0);
    savedReciprocal.assign(n, 0.0);
}

double& BandMatrix::At(int row, int column)
{
    if (column == row)
        return diagonal[static_cast<std::size_t>(row)];
    if (column == row + 1)
        return upper[static_cast<std::size_t>(row)];
    if (column == row - 1)
        return lower[static_cast<std::size_t>(row)];
    assert(false && "outside the band");
    // Cleared on each such call, so that a value written through an earlier out-of-band reference
    // does not show up later.
    zero = 0.0;
    return zero;
}

double BandMatrix::At(int row, int column) const
{
    if (column == row)
        return diagonal[static_cast<std::size_t>(row)];
    if (column == row + 1)
        return upper[static_cast<std::size_t>(row)];
    if (column == row - 1)
        return lower[static_cast<std::size_t>(row)];
    return 0.0;
}

void BandMatrix::Decompose()
{
    const int n = Size();
    for (int i = 0; i < n; ++i)
    {
        // Taken before the diagonal is set to 1, because SolveLower needs it to scale b like the
        // rows. Without pivoting, a diagonal element must not be 0.
        savedReciprocal[static_cast<std::size_t>(i)] = 1.0 / At(i, i);
        const double scale = savedReciprocal[static_cast<std::size_t>(i)];
        if (i > 0)
            At(i, i - 1) *= scale;
        if (i + 1 < n)
            At(i, i + 1) *= scale;
        At(i, i) = 1.0;
    }
    for (int k = 0; k < n - 1; ++k)
    {
        // Rows (2 1) and (1 2) are scaled to (1 0.5) and (0.5 1); the multiplier 0.5 then stays in
        // the lower band and the second diagonal element becomes 0.75.
        const double x = -At(k + 1, k) / At(k, k);
        At(k + 1, k) = -x;
        At(k + 1, k + 1) += x * At(k, k + 1);
    }
}

std::vector<double> BandMatrix::SolveLower(const std::vector<double>& b) const
{
    const int n = Size();
    std::vector<double> x(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
    {
        const double sum = i > 0 ? At(i, i - 1) * x[static_cast<std::size_t>(i - 1)] : 0.0;
        x[static_cast<std::size_t>(i)] =
            b[static_cast<std::size_t>(i)] * savedReciprocal[static_cast<std::size_t>(i)] - sum;
    }
    return x;
}

std::vector<double> BandMatrix::SolveUpper(const std::vector<double>& b) const
{
    const int n = Size();
    std::vector<double> x(static_cast<std::size_t>(n));
    for (int i = n - 1; i >= 0; --i)
    {
        const double sum = i + 1 < n ? At(i, i + 1) * x[static_cast<std::size_t>(i + 1)] : 0.0;
        // In the example of Decompose, b = (3 3) leaves SolveLower as (1.5 0.75) and this loop as
        // (1 1).
        x[static_cast<std::size_t>(i)] = (b[static_cast<std::size_t>(i)] - sum) / At(i, i);
    }
    return x;
}

std::vector<double> BandMatrix::Solve(const std::vector<double>& b)
{
    Decompose();
    return SolveUpper(SolveLower(b));
}
