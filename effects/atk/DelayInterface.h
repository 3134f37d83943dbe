#pragma once

#include <cstddef>

namespace ATK
{
// A filter with a whole-sample delay. Called on the thread that builds or
// runs the graph, never during a pass of it.
class DelayInterface
{
public:
    virtual ~DelayInterface() = default;

    // Raises ATK::RuntimeError for a delay the filter cannot hold, and then
    // keeps the delay it had.
    virtual void SetDelay(std::size_t delay) = 0;
    virtual std::size_t GetDelay() const = 0;
};
} // namespace ATK
