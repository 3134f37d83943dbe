/*
 * Keeps the six file lists in one heap object, made on first use, behind a single mutex that each
 * access function takes for its whole body. A reader gets its own copy and goes through it without
 * the lock.
 */
#include "io/DiscoveredResources.h"

#include <array>
#include <mutex>

namespace
{
struct Lists
{
    std::mutex lock;
    std::array<juce::Array<juce::File>, DiscoveredResources::kListCount> files;
};

// Never destroyed: a discovery left running at exit may still publish.
Lists& Shared()
{
    // Initialising a function-local static is thread-safe, so two threads making the first call
    // together still share one object.
    static Lists* const lists = new Lists;
    return *lists;
}
} // namespace

namespace DiscoveredResources
{
juce::Array<juce::File> Get(List list)
{
    Lists& shared = Shared();
    const std::lock_guard<std::mutex> hold(shared.lock);
    return shared.files[static_cast<size_t>(list)];
}

void Replace(List list, const juce::Array<juce::File>& files)
{
    Lists& shared = Shared();
    const std::lock_guard<std::mutex> hold(shared.lock);
    shared.files[static_cast<size_t>(list)] = files;
}

void Append(List list, const juce::Array<juce::File>& files)
{
    Lists& shared = Shared();
    const std::lock_guard<std::mutex> hold(shared.lock);
    shared.files[static_cast<size_t>(list)].addArray(files);
}

void Clear()
{
    Lists& shared = Shared();
    const std::lock_guard<std::mutex> hold(shared.lock);
    for (auto& files : shared.files)
        files.clear();
}
} // namespace DiscoveredResources
