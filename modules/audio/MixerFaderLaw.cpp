/*
 * Stateless arithmetic that turns knob positions into gain factors; LinkedPosition builds on Gain,
 * and what it returns is again a position that still has to go through Gain.
 */
#include "modules/audio/MixerFaderLaw.h"

#include <algorithm>
#include <cmath>

namespace Mixer
{
namespace MixerFaderLaw
{
namespace
{
constexpr double kHalfPi = 1.5707963267948966;
} // namespace

double Gain(double position)
{
    const double ratio = position / kUnity;
    return ratio * ratio;
}

double LinkedPosition(double position)
{
    const double x = Gain(position);
    const double s = x / kHalfPi; // 2x / pi
    // Written negated so that a NaN also returns 0.
    if (!(s <= 1.0))
        return 0.0;
    // The sine turns negative once s passes sin(1) = 0.841, a position of about 0.805, and the max
    // makes that 0 before the root.
    return kUnity * std::sqrt(std::max(0.0, kHalfPi * std::sin(1.0 - std::asin(s))));
}

double PanLeft(double pan)
{
    return std::sin((1.0 - pan) * kHalfPi);
}

double PanRight(double pan)
{
    return std::sin(pan * kHalfPi);
}
} // namespace MixerFaderLaw
} // namespace Mixer
