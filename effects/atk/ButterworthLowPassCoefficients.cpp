/*
 * Designs the low-pass in OnSetup from the order, the cut frequency and the input sampling rate,
 * leaving zero taps while the rate is not positive.
 */
#include "effects/atk/ButterworthLowPassCoefficients.h"

#include "effects/atk/ButterworthDesign.h"

namespace ATK
{
template <typename T>
ButterworthLowPassCoefficients<T>::ButterworthLowPassCoefficients() = default;

template <typename T>
ButterworthLowPassCoefficients<T>::~ButterworthLowPassCoefficients() = default;

template <typename T>
void ButterworthLowPassCoefficients<T>::OnSetup()
{
    this->ClearCoefficients();
    const auto rate = static_cast<T>(this->GetInputSamplingRate());
    // A cut of 12000 at a rate of 48000 is passed as 0.5.
    if (rate > 0) // no design before the rate is known
        DesignButterworthLowPass(this->inputOrder, 2 * this->cutFrequency / rate, this->coefficientsIn.Data(),
                                 this->coefficientsOut.Data());
}

template class ButterworthLowPassCoefficients<float>;
} // namespace ATK
