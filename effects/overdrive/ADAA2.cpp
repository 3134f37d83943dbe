/*
 * Runs the second-order scheme per sample, storing f2 and d on every branch so that the next
 * call's differences start from the right history.
 */
#include "effects/overdrive/ADAA2.h"

#include <cmath>

void ADAA2::Reset()
{
    ADAA1::Reset();
    x2 = 0.0;
    f2Prev = 0.0;
    dPrev = 0.0;
}

double ADAA2::ProcessSample(double x)
{
    const double f2 = AD2(x);
    const double d = std::fabs(x - x1) < kTolerance ? AD1((x1 + x) / 2.0) : (f2 - f2Prev) / (x - x1);
    f2Prev = f2;
    double y = 0.0;
    if (std::fabs(x - x2) < kTolerance)
    {
        const double m = (x2 + x) / 2.0;
        const double delta = m - x;
        y = std::fabs(delta) < kTolerance ? Nl((m + x) / 2.0) : (2.0 / delta) * (AD1(m) + (AD2(x) - AD2(m)) / delta);
    }
    else
    {
        y = (2.0 / (x - x2)) * (d - dPrev);
    }
    dPrev = d;
    // Shifted before x1 takes the new input, or both would hold the same sample.
    x2 = x1;
    x1 = x;
    return y;
}
