#pragma once

namespace ATK
{
// A filter whose order can be chosen. Called on the thread that builds the
// graph, never during a pass of it.
class OrderInterface
{
public:
    virtual ~OrderInterface() = default;

    // Order 0 raises std::out_of_range and changes nothing; another order is
    // stored and the coefficients are computed again.
    virtual void SetOrder(unsigned int order) = 0;
    virtual unsigned int GetOrder() const = 0;
};
} // namespace ATK
