/*
 * Supplies the clip curve and its integrals to scheme S and drives S one sample at a time; the
 * instantiations at the end serve the header's extern declarations.
 */
#include "effects/overdrive/HardClip.h"

#include <cmath>

template <typename S>
void HardClip<S>::Reset(double, int)
{
    S::Reset();
}

template <typename S>
void HardClip<S>::ProcessBlock(float* samples, int count)
{
    for (int i = 0; i < count; ++i)
        samples[i] = static_cast<float>(this->S::ProcessSample(static_cast<double>(samples[i])));
}

template <typename S>
double HardClip<S>::Clip(double x)
{
    if (x < -1.0)
        return -1.0;
    if (x > 1.0)
        return 1.0;
    return x;
}

template <typename S>
double HardClip<S>::F1(double x)
{
    if (std::fabs(x) <= 1.0)
        return x * x / 2.0;
    return std::fabs(x) - 0.5;
}

template <typename S>
double HardClip<S>::F2(double x)
{
    if (std::fabs(x) <= 1.0)
        return x * x * x / 6.0;
    const double sign = x < 0.0 ? -1.0 : 1.0;
    // At x = 1 this gives 1/2 + 1/6 - 1/2 = 1/6, the same as the cubic, so F2 has no step there.
    return sign * (x * x / 2.0 + 1.0 / 6.0) - x / 2.0;
}

template class HardClip<StandardNL>;
template class HardClip<ADAA1>;
template class HardClip<ADAA2>;
