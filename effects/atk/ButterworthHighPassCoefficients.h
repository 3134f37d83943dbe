#pragma once

#include "effects/atk/ButterworthCoefficientsBase.h"

namespace ATK
{
// The coefficients of a digital Butterworth high-pass of any order: the
// low-pass design on the frequency mirrored about half the Nyquist frequency
// with z replaced by -z, so gain 0 at 0 Hz, 1 at the Nyquist frequency and
// -3 dB at the cut frequency. The filtering itself is IIRFilter's. A cut
// frequency at or above half the sampling rate gives an unusable filter.
template <typename T>
class ButterworthHighPassCoefficients : public ButterworthCoefficientsBase<T>
{
public:
    ButterworthHighPassCoefficients();
    ~ButterworthHighPassCoefficients() override;

protected:
    void OnSetup() override;
};

extern template class ButterworthHighPassCoefficients<float>;
} // namespace ATK
