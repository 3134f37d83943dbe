#pragma once

#include "effects/atk/AlignedSampleArray.h"
#include "effects/atk/ButterworthHighPassCoefficients.h"
#include "effects/atk/ButterworthLowPassCoefficients.h"
#include "effects/atk/ToneStackCoefficients.h"

#include <cstddef>

namespace ATK
{
// A recursive filter over the coefficients its coefficient class computes:
// y[k] = sum_j b[j] x[k - M + j] + sum_j a[j] y[k - N + j] (M the input
// order, N the output order, b the coefficients in, a the coefficients out,
// index 0 the oldest tap). Its state is the typed layer's input and output
// histories (input delay M, output delay N, set at every OnSetup); a
// coefficient change keeps them, a rate change restarts them from 0.
//
// Per block the feed-forward part runs tap by tap over the whole block and the
// recursion four samples at a time through the extended feedback sets (for
// N >= 2), which equals the sample-by-sample recursion up to float rounding;
// the orders the program runs (2 and 3, the tone stack always 3) get forms
// unrolled for them. In single precision the four-sample form needs
// well-separated poles: high orders at low cut-offs (a low-pass of order 6 at
// 1 kHz and 44.1 kHz) diverge. Allocates nothing during a pass.
// Threads: as every filter of the graph.
template <typename Coefficients>
class IIRFilter : public Coefficients
{
public:
    using DataType = typename Coefficients::DataType;

    IIRFilter();
    ~IIRFilter() override;

    // Takes over the coefficients of another filter of the same design and
    // orders (designed aside, off the thread that runs this one), keeping
    // this filter's histories; allocates nothing. False, and nothing
    // changes, when the orders differ.
    bool TakeCoefficients(const IIRFilter& other);

protected:
    // The coefficient class's design, then the history depths and the
    // extended feedback sets.
    void OnSetup() override;
    void ProcessImpl(std::size_t samples) override;

private:
    template <unsigned int FixedOrder>
    void Filter(const DataType* x, DataType* y, std::size_t samples) const;

    // Feedback sets giving y[k+1], y[k+2] and y[k+3] from the N outputs
    // before y[k] and the block's feed-forward values.
    AlignedSampleArray<DataType> coefficientsOut2;
    AlignedSampleArray<DataType> coefficientsOut3;
    AlignedSampleArray<DataType> coefficientsOut4;
};

extern template class IIRFilter<ButterworthLowPassCoefficients<float>>;
extern template class IIRFilter<ButterworthHighPassCoefficients<float>>;
extern template class IIRFilter<ToneStackCoefficients<float>>;
} // namespace ATK
