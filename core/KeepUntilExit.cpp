#include "core/KeepUntilExit.h"

#include <mutex>
#include <vector>

void KeepUntilExit(std::shared_ptr<void> object)
{
    // Never destroyed, so no static destructor at exit frees the objects.
    static std::mutex* const lock = new std::mutex;
    static auto* const kept = new std::vector<std::shared_ptr<void>>;
    const std::lock_guard<std::mutex> hold(*lock);
    kept->push_back(std::move(object));
}
