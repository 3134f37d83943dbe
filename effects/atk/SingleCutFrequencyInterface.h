#pragma once

namespace ATK
{
// A filter with one cut-off frequency, in Hz. Called on the thread that
// builds the graph, never during a pass of it.
template <typename T>
class SingleCutFrequencyInterface
{
public:
    virtual ~SingleCutFrequencyInterface() = default;

    // A frequency of 0 or less raises std::out_of_range and changes nothing;
    // another is stored and the coefficients are computed again.
    virtual void SetCutFrequency(T frequency) = 0;
    virtual T GetCutFrequency() const = 0;
};
} // namespace ATK
