#pragma once

#include "effects/atk/AlignedSampleArray.h"
#include "effects/atk/OrderInterface.h"
#include "effects/atk/SingleCutFrequencyInterface.h"
#include "effects/atk/TypedBaseFilter.h"

namespace ATK
{
// What the Butterworth coefficient classes share: one input and one output
// port, the order and cut frequency with their checks, and the coefficient
// arrays that IIRFilter runs. Each accepted change designs the coefficients
// again (OnSetup of the whole filter, so IIRFilter also resizes its
// histories); so does every Setup (rate change). Order 1 and cut frequency 0
// until set.
// Threads: as every filter of the graph; the setters never during a pass.
template <typename T>
class ButterworthCoefficientsBase : public TypedBaseFilter<T>,
                                    public OrderInterface,
                                    public SingleCutFrequencyInterface<T>
{
public:
    using DataType = T;
    // Orders are variable: IIRFilter runs its general form.
    static constexpr unsigned int kFixedOrder = 0;

    ButterworthCoefficientsBase();
    ~ButterworthCoefficientsBase() override;

    // "Order can't be null" for 0.
    void SetOrder(unsigned int order) override;
    unsigned int GetOrder() const override;
    // "Frequency can't be negative" for 0 and below.
    void SetCutFrequency(T frequency) override;
    T GetCutFrequency() const override;

protected:
    // Sizes both arrays with zeros for the current orders.
    void ClearCoefficients();

    T cutFrequency = 0;
    unsigned int inputOrder = 1;
    unsigned int outputOrder = 1;
    // Numerator, index 0 multiplying the oldest input (input order + 1).
    AlignedSampleArray<T> coefficientsIn;
    // Negated denominator without its leading 1, index 0 multiplying the
    // oldest output (output order).
    AlignedSampleArray<T> coefficientsOut;
};

extern template class ButterworthCoefficientsBase<float>;
} // namespace ATK
