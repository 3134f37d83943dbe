/*
 * Runs the first-order scheme sample by sample, saving f1 even on the midpoint branch so that the
 * next quotient finds f1Prev matching x1.
 */
#include "effects/overdrive/ADAA1.h"

#include <cmath>

void ADAA1::Reset()
{
    x1 = 0.0;
    f1Prev = 0.0;
}

double ADAA1::ProcessSample(double x)
{
    const double f1 = AD1(x);
    const double y = std::fabs(x - x1) < kTolerance ? Nl((x1 + x) / 2.0) : (f1 - f1Prev) / (x - x1);
    f1Prev = f1;
    x1 = x;
    return y;
}

double ADAA1::ProcessSampleSigmoid(double x)
{
    const double y = (x1 + x) / (std::sqrt(x * x + 1.0) + std::sqrt(x1 * x1 + 1.0));
    x1 = x;
    return y;
}
