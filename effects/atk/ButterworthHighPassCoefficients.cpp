#include "effects/atk/ButterworthHighPassCoefficients.h"

#include "effects/atk/ButterworthDesign.h"

namespace ATK
{
template <typename T>
ButterworthHighPassCoefficients<T>::ButterworthHighPassCoefficients() = default;

template <typename T>
ButterworthHighPassCoefficients<T>::~ButterworthHighPassCoefficients() = default;

template <typename T>
void ButterworthHighPassCoefficients<T>::OnSetup()
{
    this->ClearCoefficients();
    const auto rate = static_cast<T>(this->GetInputSamplingRate());
    if (rate <= 0) // no design before the rate is known
        return;
    const T mirrored = (rate - 2 * this->cutFrequency) / rate;
    DesignButterworthLowPass(this->inputOrder, mirrored, this->coefficientsIn.Data(), this->coefficientsOut.Data());
    // z -> -z, renormalised by (-1)^order: every second tap below the newest
    // changes sign.
    for (int k = static_cast<int>(this->inputOrder) - 1; k >= 0; k -= 2)
    {
        this->coefficientsIn[k] = -this->coefficientsIn[k];
        this->coefficientsOut[k] = -this->coefficientsOut[k];
    }
}

template class ButterworthHighPassCoefficients<float>;
} // namespace ATK
