#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace ATK
{
// The Newton-Raphson machinery of the circuit stages (the class-A transistor
// and the triode): exact solves of small linear systems by cofactors, the
// damped solve of a DC operating point and the per-sample solve with its
// fallback. Everything is on the stack; nothing allocates, locks or throws.
// Called on whichever thread runs the stage (set-up and the audio thread).

// The solves' shared settings: a sample's Newton solve converges when every
// component of a step is below 2^-26 V and gives up after 10 steps; a DC
// solve's steps are cut down to at most 10 V.
inline constexpr double kCircuitPrecision = 1.4901161193847656e-8;
inline constexpr int kCircuitSampleIterations = 10;
inline constexpr double kCircuitStepLimit = 10;

template <typename T, std::size_t N>
using CircuitVector = std::array<T, N>;
template <typename T, std::size_t N>
using CircuitMatrix = std::array<std::array<T, N>, N>;

// What the DC solve of a stage did: the updates it made, how many of them
// were cut down to the step limit, the largest component of the last update
// and whether that update met the precision.
struct OperatingPointReport
{
    int iterations = 0;
    int limitedSteps = 0;
    double lastStep = 0;
    bool converged = false;
};

// Running totals of a stage's per-sample solves since its last set-up:
// samples solved, Newton steps taken (the linearised estimate not counted)
// and samples that did not converge and repeated the previous state.
struct NewtonStatistics
{
    uint64_t samples = 0;
    uint64_t steps = 0;
    uint64_t unconverged = 0;
};

// Solves a d = b for a 3x3 system by Cramer's rule. A singular matrix gives
// infinite or NaN components, which no Newton iteration accepts as converged.
template <typename T>
CircuitVector<T, 3> SolveExact(const CircuitMatrix<T, 3>& a, const CircuitVector<T, 3>& b)
{
    const T c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
    const T c01 = a[1][2] * a[2][0] - a[1][0] * a[2][2];
    const T c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
    const T inverse = T(1) / (a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02);
    const T c10 = a[0][2] * a[2][1] - a[0][1] * a[2][2];
    const T c11 = a[0][0] * a[2][2] - a[0][2] * a[2][0];
    const T c12 = a[0][1] * a[2][0] - a[0][0] * a[2][1];
    const T c20 = a[0][1] * a[1][2] - a[0][2] * a[1][1];
    const T c21 = a[0][2] * a[1][0] - a[0][0] * a[1][2];
    const T c22 = a[0][0] * a[1][1] - a[0][1] * a[1][0];
    return {(c00 * b[0] + c10 * b[1] + c20 * b[2]) * inverse, (c01 * b[0] + c11 * b[1] + c21 * b[2]) * inverse,
            (c02 * b[0] + c12 * b[1] + c22 * b[2]) * inverse};
}

// Solves a d = b for a 4x4 system through the adjugate, built from the 2x2
// minors of the upper and the lower two rows. Singular as above.
template <typename T>
CircuitVector<T, 4> SolveExact(const CircuitMatrix<T, 4>& a, const CircuitVector<T, 4>& b)
{
    const T s0 = a[0][0] * a[1][1] - a[1][0] * a[0][1];
    const T s1 = a[0][0] * a[1][2] - a[1][0] * a[0][2];
    const T s2 = a[0][0] * a[1][3] - a[1][0] * a[0][3];
    const T s3 = a[0][1] * a[1][2] - a[1][1] * a[0][2];
    const T s4 = a[0][1] * a[1][3] - a[1][1] * a[0][3];
    const T s5 = a[0][2] * a[1][3] - a[1][2] * a[0][3];
    const T c5 = a[2][2] * a[3][3] - a[3][2] * a[2][3];
    const T c4 = a[2][1] * a[3][3] - a[3][1] * a[2][3];
    const T c3 = a[2][1] * a[3][2] - a[3][1] * a[2][2];
    const T c2 = a[2][0] * a[3][3] - a[3][0] * a[2][3];
    const T c1 = a[2][0] * a[3][2] - a[3][0] * a[2][2];
    const T c0 = a[2][0] * a[3][1] - a[3][0] * a[2][1];
    const T inverse = T(1) / (s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0);

    CircuitMatrix<T, 4> m;
    m[0][0] = a[1][1] * c5 - a[1][2] * c4 + a[1][3] * c3;
    m[0][1] = -a[0][1] * c5 + a[0][2] * c4 - a[0][3] * c3;
    m[0][2] = a[3][1] * s5 - a[3][2] * s4 + a[3][3] * s3;
    m[0][3] = -a[2][1] * s5 + a[2][2] * s4 - a[2][3] * s3;
    m[1][0] = -a[1][0] * c5 + a[1][2] * c2 - a[1][3] * c1;
    m[1][1] = a[0][0] * c5 - a[0][2] * c2 + a[0][3] * c1;
    m[1][2] = -a[3][0] * s5 + a[3][2] * s2 - a[3][3] * s1;
    m[1][3] = a[2][0] * s5 - a[2][2] * s2 + a[2][3] * s1;
    m[2][0] = a[1][0] * c4 - a[1][1] * c2 + a[1][3] * c0;
    m[2][1] = -a[0][0] * c4 + a[0][1] * c2 - a[0][3] * c0;
    m[2][2] = a[3][0] * s4 - a[3][1] * s2 + a[3][3] * s0;
    m[2][3] = -a[2][0] * s4 + a[2][1] * s2 - a[2][3] * s0;
    m[3][0] = -a[1][0] * c3 + a[1][1] * c1 - a[1][2] * c0;
    m[3][1] = a[0][0] * c3 - a[0][1] * c1 + a[0][2] * c0;
    m[3][2] = -a[3][0] * s3 + a[3][1] * s1 - a[3][2] * s0;
    m[3][3] = a[2][0] * s3 - a[2][1] * s1 + a[2][2] * s0;

    CircuitVector<T, 4> d;
    for (int r = 0; r < 4; ++r)
        d[r] = (m[r][0] * b[0] + m[r][1] * b[1] + m[r][2] * b[2] + m[r][3] * b[3]) * inverse;
    return d;
}

template <typename T, std::size_t N>
T LargestMagnitude(const CircuitVector<T, N>& v)
{
    T largest = 0;
    for (const T value : v)
        largest = std::fmax(largest, std::fabs(value));
    return largest;
}

// True when every component is below the precision (false for NaN).
template <typename T, std::size_t N>
bool BelowPrecision(const CircuitVector<T, N>& v, T precision)
{
    for (const T value : v)
        if (!(std::fabs(value) < precision))
            return false;
    return true;
}

// Damped Newton from x: at most `iterations` updates x := x - d with
// d = J^-1 F(x), where `equations(x, F, J)` fills F and its Jacobian J; a d
// whose largest component exceeds `stepLimit` is scaled down to it. Stops
// after the first update whose every component is below `precision`. x ends
// as the last update left it, converged or not.
template <typename T, std::size_t N, typename Equations>
OperatingPointReport SolveOperatingPoint(CircuitVector<T, N>& x, int iterations, T stepLimit, T precision,
                                         Equations&& equations)
{
    OperatingPointReport report;
    CircuitVector<T, N> f{};
    CircuitMatrix<T, N> j{};
    while (report.iterations < iterations)
    {
        equations(x, f, j);
        CircuitVector<T, N> d = SolveExact(j, f);
        const T largest = LargestMagnitude(d);
        if (largest > stepLimit)
        {
            for (auto& component : d)
                component *= stepLimit / largest;
            ++report.limitedSteps;
        }
        for (std::size_t k = 0; k < N; ++k)
            x[k] -= d[k];
        ++report.iterations;
        report.lastStep = static_cast<double>(LargestMagnitude(d));
        if (BelowPrecision(d, precision))
        {
            report.converged = true;
            break;
        }
    }
    return report;
}

// Undamped Newton from x for one sample: at most `iterations` updates
// x := x - d, converged after the first whose every component is below
// `precision`. Returns the steps taken and whether they converged; x is then
// the solution, or wherever the last step left it.
template <typename T, std::size_t N, typename Equations>
bool SolveSample(CircuitVector<T, N>& x, int iterations, T precision, Equations&& equations, int& steps)
{
    CircuitVector<T, N> f{};
    CircuitMatrix<T, N> j{};
    for (steps = 1; steps <= iterations; ++steps)
    {
        equations(x, f, j);
        const CircuitVector<T, N> d = SolveExact(j, f);
        for (std::size_t k = 0; k < N; ++k)
            x[k] -= d[k];
        if (BelowPrecision(d, precision))
            return true;
    }
    steps = iterations;
    return false;
}

// The per-sample part both circuit stages share: Newton from x (the stage's
// starting estimate), counted in `statistics`; a sample that does not
// converge repeats `previous`. The result is written to sample i of the five
// ports: 0 the output (port 2 + port 3), then the four node voltages.
template <typename T, typename Equations>
void SolveAndWriteSample(CircuitVector<T, 4>& x, const CircuitVector<T, 4>& previous, Equations&& equations,
                         NewtonStatistics& statistics, T* const* out, std::ptrdiff_t i)
{
    int steps = 0;
    const bool converged =
        SolveSample(x, kCircuitSampleIterations, T(kCircuitPrecision), std::forward<Equations>(equations), steps);
    ++statistics.samples;
    statistics.steps += static_cast<uint64_t>(steps);
    if (!converged)
    {
        ++statistics.unconverged;
        x = previous;
    }
    out[1][i] = x[0];
    out[2][i] = x[1];
    out[3][i] = x[2];
    out[4][i] = x[3];
    out[0][i] = x[1] + x[2];
}
} // namespace ATK
