#pragma once

namespace ATK
{
// The three gains of a delay line with recirculation: feedback (the delayed
// signal back into the line), blend (the undelayed line signal to the output)
// and feedforward (the delayed signal to the output). Called on the thread
// that builds or runs the graph, never during a pass of it.
template <typename T>
class UniversalDelayInterface
{
public:
    virtual ~UniversalDelayInterface() = default;

    virtual void SetBlend(T blend) = 0;
    virtual T GetBlend() const = 0;
    // Raises ATK::RuntimeError for |feedback| >= 1 (the line would diverge),
    // and then keeps the feedback it had.
    virtual void SetFeedback(T feedback) = 0;
    virtual T GetFeedback() const = 0;
    virtual void SetFeedforward(T feedforward) = 0;
    virtual T GetFeedforward() const = 0;
};
} // namespace ATK
