/*
 * Holds one atomic maker for the whole process; reads fall back to the build's maker while it is
 * null.
 */
#include "framework/HostedPluginModule.h"

#include "io/ExternalVSTModule.h"

#include <atomic>

namespace
{
// The build's maker.
constexpr HostedPluginModuleMaker kBuildMaker = MakeExternalVSTModule;

std::atomic<HostedPluginModuleMaker> registeredMaker{nullptr};
} // namespace

HostedPluginModuleMaker GetHostedPluginModuleMaker()
{
    // Loaded once, so the null test and the result agree even if another thread stores in between.
    const HostedPluginModuleMaker registered = registeredMaker.load();
    return registered != nullptr ? registered : kBuildMaker;
}

void SetHostedPluginModuleMaker(HostedPluginModuleMaker maker)
{
    registeredMaker.store(maker);
}
