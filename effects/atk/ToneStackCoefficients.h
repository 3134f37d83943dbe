#pragma once

#include "effects/atk/AlignedSampleArray.h"
#include "effects/atk/TypedBaseFilter.h"

namespace ATK
{
// The coefficients of a passive three-knob guitar-amplifier tone circuit
// (treble, bass and middle potentiometers with their capacitors and a slope
// resistor), an order-3 analog filter taken to the filter's input sampling
// rate by the bilinear transform without pre-warping. Component values are
// fixed; the three knobs (0 .. 1, 0.5 at construction) change the response.
// The filtering itself is IIRFilter's; coefficients are computed at every knob
// change and every Setup (rate change), histories are kept.
// Threads: as every filter of the graph; the setters never during a pass.
template <typename T>
class ToneStackCoefficients : public TypedBaseFilter<T>
{
public:
    using DataType = T;
    // Always order 3: IIRFilter runs its unrolled form.
    static constexpr unsigned int kFixedOrder = 3;

    ToneStackCoefficients();
    ~ToneStackCoefficients() override;

    // Each raises std::out_of_range ("Low is outside the interval [0,1]",
    // "Middle ...", "high ...") for a value outside 0 .. 1 and then changes
    // nothing.
    void SetLow(T value);
    void SetMiddle(T value);
    void SetHigh(T value);
    T GetLow() const;
    T GetMiddle() const;
    T GetHigh() const;

protected:
    void OnSetup() override;

    const T R1 = 250000;
    const T R2 = 1000000;
    const T R3 = 25000;
    const T R4 = 45000;
    const T C1 = 2.5e-10f;
    const T C2 = 2e-8f;
    const T C3 = 2e-8f;
    T low = 0.5f;
    T middle = 0.5f;
    T high = 0.5f;
    const unsigned int inputOrder = 3;
    const unsigned int outputOrder = 3;
    AlignedSampleArray<T> coefficientsIn{4};
    AlignedSampleArray<T> coefficientsOut{3};
};

extern template class ToneStackCoefficients<float>;
} // namespace ATK
