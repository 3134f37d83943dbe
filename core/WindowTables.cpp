/*
 * Computes window samples from closed formulas, one value per index, into a float array it
 * allocates or a double buffer the caller supplies. The float path switches on a type number and
 * evaluates in double before narrowing, while the low-delay type hands the array to a helper that
 * derives its tail from samples it has just written. Both Kaiser paths use the same Bessel series,
 * whose argument is passed already squared. No state is kept between calls, so the order of calls
 * does not matter.
 */
#include "core/WindowTables.h"

#include <cmath>

namespace
{
constexpr double pi = 3.14159265358979323846264338327950288;

// Modified Bessel function I0 at sqrt(y), by its power series.
double besselI0Squared(double y)
{
    // The series is 1 + (y/4)/1 + (y/4)^2/4 + ..., which needs y but not its root. For y = 0 the
    // second term is 0 and the result is exactly 1.
    double sum = 0.0, term = 1.0;
    int k = 0;
    do
    {
        sum += term;
        ++k;
        // Going from one term to the next multiplies by (y/4)/k^2, so no factorial is formed. With
        // y = 64 the terms run 1, 16, 64, 113.8 and later shrink.
        term *= y / (4.0 * k * k);
    } while (term > sum * 1e-6);
    return sum;
}

// Writes from N/4 on in two steps: a trigonometric series up to 7N/8, then a tail solved from
// those samples. The first quarter is not touched and keeps what the array's constructor put
// there.
void fillLowDelay(float* w, uint32_t N)
{
    static const double a[11] = {2.5739223016263346,  -1.5866148027114197, -1.9343709005511076, 3.2661744984762127,
                                 -0.9212609106442782, -1.1995392232130644, 0.9913207660704864,  -0.040280336857000776,
                                 -0.2188211017503643, 0.0602598643052717,  0.00920984524892983};
    static const double b[11] = {0.0,
                                 3.8025751664452314,
                                 -3.271639991597522,
                                 -0.3033526175352444,
                                 2.3310017729408474,
                                 -1.2509814793222542,
                                 -0.3450678778735583,
                                 0.5546181554261227,
                                 -0.10756484378756644,
                                 -0.057770778356787365,
                                 0.015019890897353432};
    const uint32_t q = N / 4;
    // The 64-bit factor keeps 7 * N from wrapping before the division. N = 16 gives q = 4 and e =
    // 14, leaving two samples for the tail.
    const uint32_t e = (uint32_t)((7ull * N) / 8);
    for (uint32_t n = q; n < e; ++n)
    {
        // Samples are taken at their centres, and phase zero (modulo a full turn) falls at three
        // quarters of the table.
        const double x = 2.0 * pi * ((n + 0.5) / N - 1.75);
        double v = a[0];
        for (int h = 1; h <= 10; ++h)
        {
            v += a[h] * std::cos(h * x);
            v += b[h] * std::sin(h * x);
        }
        w[n] = (float)v;
    }
    if (N >= 8)
    {
        // The tail makes w[N-1-j] * w[N/2+j] + w[3N/4-1-j] * w[3N/4+j] equal 1 for N divisible by
        // 8. With N = 16 and j = 0, w[15] = (1 - w[11] * w[12]) / w[8]. The samples read lie below
        // 7N/8, so this must follow the series loop.
        const uint32_t threeQuarters = (uint32_t)((3ull * N) / 4);
        for (uint32_t j = 0; j < N / 8; ++j)
            w[N - 1 - j] = (1.0f - w[threeQuarters - 1 - j] * w[threeQuarters + j]) / w[N / 2 + j];
    }
}
} // namespace

AlignedFloatArray* MakeWindowTable(uint32_t type, uint32_t N)
{
    auto* table = new AlignedFloatArray(N);
    float* w = table->data;
    // Must come before the formulas, because N - 1 is unsigned and would wrap for an empty table.
    if (N == 0)
        return table;

    const double c = (N - 1) / 2.0;
    // Runs from 0 at the first sample to a full turn at the last, so windows built on it are
    // symmetric with both end points included.
    auto theta = [N](uint32_t n) { return 2.0 * pi * n / (N - 1); };
    // The formulas below divide by N - 1 (or by c); a one-point table of those
    // types passes its sample.
    const bool single = (N == 1);

    switch (type)
    {
        case 0:
            for (uint32_t n = 0; n < N; ++n)
                w[n] = 1.0f;
            break;

        case 1:
        // Both types share the rising Hann half over n < N/2 and differ in what follows. For N = 8
        // the parabola starts at n = 4 with about 0.988 and ends at 0.395, not at zero, because
        // its divisor is (N + 1)/2. A single point takes the second half and yields 1.
        case 9:
            for (uint32_t n = 0; n < N; ++n)
            {
                double v;
                if (N >= 2 && n < N / 2)
                    v = 0.5 - 0.5 * std::cos(theta(n));
                else if (type == 1)
                    v = 1.0;
                else
                {
                    const double r = (n - c) / ((N + 1) / 2.0);
                    v = 1.0 - r * r;
                }
                w[n] = (float)v;
            }
            break;

        case 2:
            for (uint32_t n = 0; n < N; ++n)
                w[n] = single ? 1.0f : (float)(0.54 - 0.46 * std::cos(theta(n)));
            break;

        case 3:
            for (uint32_t n = 0; n < N; ++n)
                w[n] = single ? 1.0f : (float)(0.5 - 0.5 * std::cos(theta(n)));
            break;

        // The same curve as case 3 with the half factored out, so the two can differ only by
        // rounding.
        case 4:
            for (uint32_t n = 0; n < N; ++n)
                w[n] = single ? 1.0f : (float)((1.0 - std::cos(theta(n))) * 0.5);
            break;

        case 5:
            for (uint32_t n = 0; n < N; ++n)
            {
                const double t = theta(n);
                w[n] = single ? 1.0f : (float)(0.42 - 0.5 * std::cos(t) + 0.08 * std::cos(2.0 * t));
            }
            break;

        case 6:
        {
            // The phase is spread over M points but N are written, so the window is cut before its
            // far end. N = 10 gives M = 12, and the last phase is 18/11 pi instead of 2 pi.
            const long M = std::lround(1.2 * N);
            const double span = (double)M - 1.0;
            for (uint32_t n = 0; n < N; ++n)
            {
                const double phi = 2.0 * pi * n / span;
                w[n] = (M < 2) ? 1.0f
                               : (float)(0.35875 - 0.48829 * std::cos(phi) + 0.14128 * std::cos(2.0 * phi) -
                                         0.01168 * std::cos(3.0 * phi));
            }
            break;
        }

        case 7:
        {
            const uint32_t nn = N * N;
            for (uint32_t n = 0; n < N; ++n)
            {
                // The peak of 1 lies at n = N/2, not at the centre c. With N = 8, n = 4 gives 1
                // and n = 0 gives exp(-1).
                const double d = 2.0 * n - (double)N;
                w[n] = (float)std::exp(d * d * (-1.0 / nn));
            }
            break;
        }

        case 8:
            for (uint32_t n = 0; n < N; ++n)
            {
                const double r = (n - c) / c;
                w[n] = single ? 1.0f : (float)(1.0 - r * r);
            }
            break;

        case 10:
            // Symmetric: the rising half mirrors the falling one.
            for (uint32_t n = 0; n < N; ++n)
            {
                // Picks the index in the upper half, since the formula alone is centred on N/2 and
                // would be lopsided. N = 4 gives 0.6, 1, 1, 0.6.
                const uint32_t m = (2 * n >= N - 1) ? n : N - 1 - n;
                w[n] = (float)(1.0 - std::fabs(2.0 * m - (double)N) / (N + 1.0));
            }
            break;

        case 11:
        {
            // 64 is beta squared for beta = 8. Dividing by I0(8) brings the peak to 1 and the ends
            // to about 0.0023.
            const double norm = 1.0 / besselI0Squared(64.0);
            for (uint32_t n = 0; n < N; ++n)
            {
                if (single)
                {
                    w[n] = 1.0f;
                    break;
                }
                const double t = 2.0 * n * (1.0 / (N - 1)) - 1.0;
                // Rounding could push 1 - t * t slightly below zero at the ends, and the clamp
                // keeps the root from becoming NaN.
                const double s = std::sqrt(std::fmax(0.0, 1.0 - t * t));
                const double bs = 8.0 * s;
                w[n] = (float)(besselI0Squared(bs * bs) * norm);
            }
            break;
        }

        case 12:
        {
            // e is half the span, so each taper covers a quarter of it. N = 9 gives e = 4 and
            // upper = 6: samples 0 and 1 are 0 and 0.5, 2 to 6 are 1, then 0.5 and 0. One point
            // meets neither condition and stays 1.
            const float e = (float)((N - 1) / 2.0);
            const double upper = 0.75 * (N - 1);
            for (uint32_t n = 0; n < N; ++n)
            {
                double v = 1.0;
                if ((float)n < e / 2.0f)
                    v = 0.5 * (1.0 + std::cos(pi * (double)(2.0f * (float)n / e - 1.0f)));
                else if (n > upper)
                    v = 0.5 * (1.0 + std::cos(pi * (double)(2.0f * (float)n / e - 3.0f)));
                w[n] = (float)v;
            }
            break;
        }

        case 14:
        {
            // The coefficients add up to 4.6402 at the centre, so the peak comes out slightly
            // above 1.
            const double divisor = 4.6f;
            for (uint32_t n = 0; n < N; ++n)
            {
                const double t = theta(n);
                const double v = 1.0 - 1.93 * std::cos(t) + 1.29 * std::cos(2.0 * t) - 0.388 * std::cos(3.0 * t) +
                                 0.0322 * std::cos(4.0 * t);
                w[n] = single ? 1.0f : (float)(v / divisor);
            }
            break;
        }

        case 15:
            for (uint32_t n = 0; n < N; ++n)
            {
                const float r = (float)(std::fabs(n - c) / c);
                w[n] = single ? 1.0f : std::exp(-r);
            }
            break;

        case 16: fillLowDelay(w, N); break;

        // Nothing is written here, so the contents are those the array's constructor left.
        default: // 13 and unknown types: all zero
            break;
    }
    return table;
}

void MakeKaiserWindow(double* out, uint32_t length, double beta)
{
    if (out == nullptr || length == 0)
        return;
    // One point would divide by length - 1 = 0 below.
    if (length == 1)
    {
        out[0] = 1.0;
        return;
    }
    const double norm = 1.0 / besselI0Squared(beta * beta);
    for (uint32_t n = 0; n < length; ++n)
    {
        const double x = 2.0 * n / (length - 1.0) - 1.0;
        // The root is scaled by beta and squared again on the next line because the series takes a
        // squared argument. At both ends it is 0, which leaves the sample equal to norm.
        const double bs = beta * std::sqrt(std::fmax(0.0, 1.0 - x * x));
        out[n] = besselI0Squared(bs * bs) * norm;
    }
}
