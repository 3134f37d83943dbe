#pragma once

#include <cstdint>

namespace ATK
{
// A filter seen as the owner of output sample arrays of type T: a consumer of
// the same type reads a source's output through this instead of copying it.
// Both calls are made on the thread that runs the graph, during a pass.
template <typename T>
class OutputArrayInterface
{
public:
    virtual ~OutputArrayInterface() = default;

    // Sample 0 of the output array of `port` (its history lies in front of
    // it); null before the first pass after a set-up.
    virtual T* GetOutputArray(int64_t port) const = 0;
    // How many samples output port 0 holds after its history.
    virtual int64_t GetOutputArraySize() const = 0;
};
} // namespace ATK
