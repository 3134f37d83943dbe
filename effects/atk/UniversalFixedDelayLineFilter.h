#pragma once

#include "effects/atk/DelayInterface.h"
#include "effects/atk/TypedBaseFilter.h"
#include "effects/atk/UniversalDelayInterface.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ATK
{
// A delay line of a whole number of samples D with recirculation: the line
// signal p = x + feedback x (p delayed by D) is written into a ring of S
// samples (S fixed at construction), output 0 is y = blend x p + feedforward x
// (p delayed by D) and output 1 is p itself. So P = X / (1 - feedback z^-D)
// and Y = (blend + feedforward z^-D) P; the defaults (delay 100, blend 0,
// feedback 0, feedforward 1) make a plain 100-sample delay.
// Setup (every rate change) empties the line. A pass allocates nothing.
// Threads: as every filter of the graph; the setters never during a pass.
template <typename T>
class UniversalFixedDelayLineFilter : public TypedBaseFilter<T>,
                                      public DelayInterface,
                                      public UniversalDelayInterface<T>
{
public:
    explicit UniversalFixedDelayLineFilter(std::size_t lineSize);
    ~UniversalFixedDelayLineFilter() override;

    // "Delay must be strictly positive" for 0, "Delay must be less than delay
    // line size" for S or more.
    void SetDelay(std::size_t delay) override;
    std::size_t GetDelay() const override;
    void SetBlend(T blend) override;
    T GetBlend() const override;
    // "Feedback must be between -1 and 1 to avoid divergence" for |f| >= 1.
    void SetFeedback(T feedback) override;
    T GetFeedback() const override;
    void SetFeedforward(T feedforward) override;
    T GetFeedforward() const override;

    // Fills the line with zeros and starts it at index 0; the sample arrays
    // are kept.
    void Setup() override;

protected:
    void ProcessImpl(std::size_t samples) override;

    // The last S line samples as a ring; index is where the next block's
    // first sample goes (S reads like 0).
    struct Line
    {
        std::vector<T> samples;
        int64_t index = 0;
    };
    Line line;
    int64_t delay = 100;
    T blend = 0;
    T feedback = 0;
    T feedforward = 1;
};

extern template class UniversalFixedDelayLineFilter<float>;
} // namespace ATK
