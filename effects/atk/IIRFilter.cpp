/*
 * Runs the recursive filter whose taps the Coefficients base designs. OnSetup lets the base design
 * first, then derives three more sets of feedback taps, which express the next three outputs
 * through the same past outputs as the current one. ProcessImpl picks a form of Filter by order,
 * and Filter adds up the input part, then the feedback four samples at a time. Both parts read
 * samples in front of the port pointers, so the delays set in OnSetup must cover the orders.
 */
#include "effects/atk/IIRFilter.h"

#include <algorithm>

namespace ATK
{
template <typename Coefficients>
IIRFilter<Coefficients>::IIRFilter() = default;

template <typename Coefficients>
IIRFilter<Coefficients>::~IIRFilter() = default;

template <typename Coefficients>
bool IIRFilter<Coefficients>::TakeCoefficients(const IIRFilter& other)
{
    // A mismatch returns before anything is written. The third and fourth sets need no check,
    // because OnSetup sizes them together with the second. The cut frequency and the histories are
    // not copied.
    if (this->inputOrder != other.inputOrder || this->outputOrder != other.outputOrder ||
        this->coefficientsIn.Size() != other.coefficientsIn.Size() ||
        this->coefficientsOut.Size() != other.coefficientsOut.Size() ||
        coefficientsOut2.Size() != other.coefficientsOut2.Size())
        return false;
    const auto copy = [](auto& to, const auto& from) { std::copy(from.Data(), from.Data() + from.Size(), to.Data()); };
    copy(this->coefficientsIn, other.coefficientsIn);
    copy(this->coefficientsOut, other.coefficientsOut);
    copy(coefficientsOut2, other.coefficientsOut2);
    copy(coefficientsOut3, other.coefficientsOut3);
    copy(coefficientsOut4, other.coefficientsOut4);
    return true;
}

template <typename Coefficients>
void IIRFilter<Coefficients>::OnSetup()
{
    // Must come first: it sizes and fills the feedback taps that the rest of this method reads.
    Coefficients::OnSetup();
    this->SetInputDelay(this->inputOrder);
    this->SetOutputDelay(this->outputOrder);

    const auto order = static_cast<int64_t>(this->outputOrder);
    coefficientsOut2 = AlignedSampleArray<DataType>(order);
    coefficientsOut3 = AlignedSampleArray<DataType>(order);
    coefficientsOut4 = AlignedSampleArray<DataType>(order);
    // Worked out in double precision, rounded once: the sets' entries grow
    // with the order and would otherwise carry the rounding of each step.
    const DataType* a = this->coefficientsOut.Data();
    // Taps before the oldest count as 0, which also covers orders below 3.
    const auto tap = [a](int64_t i) { return i < 0 ? 0.0 : static_cast<double>(a[i]); };
    for (int64_t j = 0; j < order; ++j)
    {
        const double c0 = tap(j);
        // Substituting y[k] into the equation for y[k+1] gives this. Taps {-0.5, 1} at order 2
        // give c1 = {-0.5, 0.5} and c2 = {-0.25, 0}.
        const double c1 = tap(order - 1) * c0 + tap(j - 1);
        const double c2 = tap(order - 1) * c1 + tap(order - 2) * c0 + tap(j - 2);
        const double c3 = tap(order - 1) * c2 + tap(order - 2) * c1 + tap(order - 3) * c0 + tap(j - 3);
        coefficientsOut2[j] = static_cast<DataType>(c1);
        coefficientsOut3[j] = static_cast<DataType>(c2);
        coefficientsOut4[j] = static_cast<DataType>(c3);
    }
}

template <typename Coefficients>
void IIRFilter<Coefficients>::ProcessImpl(std::size_t samples)
{
    // The orders the program runs get forms unrolled for them.
    constexpr unsigned int fixed = Coefficients::kFixedOrder;
    const bool square = this->inputOrder == this->outputOrder;
    for (std::size_t port = 0; port < this->inputs.size() && port < this->outputs.size(); ++port)
    {
        if constexpr (fixed > 0)
            Filter<fixed>(this->inputs[port], this->outputs[port], samples);
        else if (square && this->outputOrder == 2)
            Filter<2>(this->inputs[port], this->outputs[port], samples);
        else if (square && this->outputOrder == 3)
            Filter<3>(this->inputs[port], this->outputs[port], samples);
        else
            Filter<0>(this->inputs[port], this->outputs[port], samples);
    }
}

template <typename Coefficients>
template <unsigned int FixedOrder>
void IIRFilter<Coefficients>::Filter(const DataType* x, DataType* y, std::size_t samples) const
{
    const auto n = static_cast<int64_t>(samples);
    const int64_t M = FixedOrder > 0 ? FixedOrder : this->inputOrder;
    const int64_t N = FixedOrder > 0 ? FixedOrder : this->outputOrder;
    const DataType* b = this->coefficientsIn.Data();
    const DataType* a = this->coefficientsOut.Data();

    // The output buffer collects the input part first, so it must not overlap x, which is read
    // after this clearing.
    std::fill(y, y + n, DataType(0));
    for (int64_t j = 0; j <= M; ++j)
    {
        const DataType bj = b[j];
        // Shifted so that j = M meets the current input and j = 0 the one M samples back.
        const DataType* xj = x - M + j;
        for (int64_t k = 0; k < n; ++k)
            y[k] += bj * xj[k];
    }

    int64_t k = 0;
    // Order 1 has no a[N - 2] and goes wholly through the single-sample loop below.
    if (N >= 2)
    {
        const DataType* c1 = coefficientsOut2.Data();
        const DataType* c2 = coefficientsOut3.Data();
        const DataType* c3 = coefficientsOut4.Data();
        const DataType aN1 = a[N - 1];
        const DataType aN2 = a[N - 2];
        const DataType aN3 = N >= 3 ? a[N - 3] : DataType(0);
        // With n = 10, blocks start at 0 and 4, and samples 8 and 9 are left to the last loop.
        for (; k + 3 < n; k += 4)
        {
            // t0 to t3 carry what the block's own input parts contribute, each passed on through
            // the newest taps; the history is added afterwards.
            const DataType t0 = y[k];
            const DataType t1 = aN1 * t0 + y[k + 1];
            const DataType t2 = aN2 * t0 + aN1 * t1 + y[k + 2];
            const DataType t3 = aN1 * t2 + aN2 * t1 + aN3 * t0 + y[k + 3];
            DataType y0 = t0, y1 = t1, y2 = t2, y3 = t3;
            // Points only at finished outputs before k, so the four sums do not wait for one
            // another.
            const DataType* h = y + k - N;
            for (int64_t j = 0; j < N; ++j)
            {
                y0 += a[j] * h[j];
                y1 += c1[j] * h[j];
                y2 += c2[j] * h[j];
                y3 += c3[j] * h[j];
            }
            y[k] = y0;
            y[k + 1] = y1;
            y[k + 2] = y2;
            y[k + 3] = y3;
        }
    }
    // One sample at a time, since each sum needs the output just written.
    for (; k < n; ++k)
    {
        DataType sum = y[k];
        const DataType* h = y + k - N;
        for (int64_t j = 0; j < N; ++j)
            sum += a[j] * h[j];
        y[k] = sum;
    }
}

template class IIRFilter<ButterworthLowPassCoefficients<float>>;
template class IIRFilter<ButterworthHighPassCoefficients<float>>;
template class IIRFilter<ToneStackCoefficients<float>>;
} // namespace ATK
