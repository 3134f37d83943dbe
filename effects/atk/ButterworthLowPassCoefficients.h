#pragma once

#include "effects/atk/ButterworthCoefficientsBase.h"

namespace ATK
{
// The coefficients of a digital Butterworth low-pass of any order (bilinear
// transform with pre-warping at the filter's input sampling rate): all zeros
// at z = -1, gain 1 at 0 Hz, -3 dB at the cut frequency. The filtering itself
// is IIRFilter's. A cut frequency at or above half the sampling rate gives an
// unusable filter (the owner keeps below it).
template <typename T>
class ButterworthLowPassCoefficients : public ButterworthCoefficientsBase<T>
{
public:
    ButterworthLowPassCoefficients();
    ~ButterworthLowPassCoefficients() override;

protected:
    void OnSetup() override;
};

extern template class ButterworthLowPassCoefficients<float>;
} // namespace ATK
