/*
 * Holds the settings of a Butterworth filter and hands an accepted change to the virtual OnSetup
 * at once. A value is checked before it is stored, so a throw leaves the previous settings and
 * coefficients in force. Designs call ClearCoefficients first, which fits the arrays to the
 * current orders.
 */
#include "effects/atk/ButterworthCoefficientsBase.h"

#include <stdexcept>

namespace ATK
{
template <typename T>
ButterworthCoefficientsBase<T>::ButterworthCoefficientsBase() : TypedBaseFilter<T>(1, 1)
{
}

template <typename T>
ButterworthCoefficientsBase<T>::~ButterworthCoefficientsBase() = default;

template <typename T>
void ButterworthCoefficientsBase<T>::SetOrder(unsigned int order)
{
    if (order == 0)
        throw std::out_of_range("Order can't be null");
    inputOrder = order;
    outputOrder = order;
    this->OnSetup();
}

template <typename T>
unsigned int ButterworthCoefficientsBase<T>::GetOrder() const
{
    return inputOrder;
}

template <typename T>
void ButterworthCoefficientsBase<T>::SetCutFrequency(T frequency)
{
    if (frequency <= 0)
        throw std::out_of_range("Frequency can't be negative");
    cutFrequency = frequency;
    this->OnSetup();
}

template <typename T>
T ButterworthCoefficientsBase<T>::GetCutFrequency() const
{
    return cutFrequency;
}

template <typename T>
void ButterworthCoefficientsBase<T>::ClearCoefficients()
{
    // Order 2 gives three numerator taps but two feedback taps.
    coefficientsIn = AlignedSampleArray<T>(inputOrder + 1);
    coefficientsOut = AlignedSampleArray<T>(outputOrder);
}

template class ButterworthCoefficientsBase<float>;
} // namespace ATK
