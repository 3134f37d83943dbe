/*
 * Tests bin k first, then tries a parabola on logarithms, then one on plain values, and finally
 * settles for the bin itself.
 */
#include "trackers/hex/LogParabolicPeak.h"

#include <cmath>

namespace
{
// Vertex offset and value of the parabola through (-1, a), (0, b), (1, c).
bool Vertex(double a, double b, double c, double& offset, double& value)
{
    const double denominator = a - 2.0 * b + c;
    if (denominator == 0.0 || !std::isfinite(denominator))
        return false;
    offset = 0.5 * (a - c) / denominator;
    // For (1, 3, 2) the denominator is -3, the offset 0.167 and the value 3.042.
    value = b - 0.25 * (a - c) * offset;
    return std::isfinite(offset) && std::isfinite(value);
}
} // namespace

ParabolicPeak LogParabolicPeak(const float* s, int k)
{
    const float a = s[k - 1], b = s[k], c = s[k + 1];
    // On a plateau only the bin beside the higher outer neighbour qualifies: in 3, 5, 5, 2 the
    // first 5 does and the second does not, so a plateau is not reported twice.
    const bool peak = (b > a && b > c) || (b > a && b == c && c > s[k + 2] && a > s[k + 2]) ||
                      (a == b && b > c && a > s[k - 2] && c > s[k - 2]);
    ParabolicPeak result;
    if (!peak)
        return result;
    result.found = true;

    double offset = 0.0, value = 0.0;
    if (Vertex(std::log(100.0 * a), std::log(100.0 * b), std::log(100.0 * c), offset, value))
    {
        const auto magnitude = static_cast<float>(std::exp(value) / 100.0);
        if (std::isnormal(magnitude))
        {
            result.position = static_cast<float>(k + offset);
            result.magnitude = magnitude;
            return result;
        }
    }
    if (Vertex(100.0 * a, 100.0 * b, 100.0 * c, offset, value))
    {
        result.position = static_cast<float>(k + offset);
        result.magnitude = static_cast<float>(value / 100.0);
        return result;
    }
    // Reached when a sample such as an infinite one leaves no finite parabola.
    result.position = static_cast<float>(k);
    result.magnitude = b;
    return result;
}
