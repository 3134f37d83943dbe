#include "effects/atk/ButterworthDesign.h"

#include <cmath>
#include <complex>
#include <vector>

namespace ATK
{
namespace
{
using Complex = std::complex<float>;

// poly := poly x (z - root), poly in increasing powers holding `degree` + 1
// entries before the call.
void MultiplyByRoot(Complex* poly, unsigned int degree, Complex root)
{
    poly[degree + 1] = poly[degree];
    for (unsigned int i = degree; i > 0; --i)
        poly[i] = poly[i - 1] - root * poly[i];
    poly[0] = -root * poly[0];
}
} // namespace

void DesignButterworthLowPass(unsigned int order, float normalisedFrequency, float* coefficientsIn,
                              float* coefficientsOut)
{
    constexpr float kPi = 3.14159265358979323846f;
    // Pre-warped analog cut-off for the bilinear transform at a nominal rate
    // of 2 (so s = 4 (z - 1) / (z + 1)).
    const float warped = 4.0f * std::tan(kPi * normalisedFrequency / 2.0f);

    const unsigned int n = order;
    Complex gain = 1.0f;
    std::vector<Complex> denominator(n + 1), numerator(n + 1);
    denominator[0] = 1.0f;
    numerator[0] = 1.0f;
    for (unsigned int k = 0; k < n; ++k)
    {
        // Analog prototype pole, scaled to the cut-off.
        const int index = 1 - static_cast<int>(n) + 2 * static_cast<int>(k);
        const float angle = static_cast<float>(index) * kPi / (2.0f * static_cast<float>(n));
        const Complex pole = Complex(-std::cos(angle), std::sin(angle)) * warped;
        gain *= warped;
        gain /= (4.0f - pole);
        MultiplyByRoot(denominator.data(), k, (4.0f + pole) / (4.0f - pole));
        MultiplyByRoot(numerator.data(), k, -1.0f);
    }
    for (unsigned int i = 0; i <= n; ++i)
        coefficientsIn[i] = (gain * numerator[i]).real();
    for (unsigned int i = 0; i < n; ++i)
        coefficientsOut[i] = -denominator[i].real();
}
} // namespace ATK
