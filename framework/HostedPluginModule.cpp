#include "framework/HostedPluginModule.h"

#include <atomic>

namespace
{
// The build's maker: set it to the plug-in hosting module's once that exists.
constexpr HostedPluginModuleMaker kBuildMaker = nullptr;

std::atomic<HostedPluginModuleMaker> registeredMaker{nullptr};
} // namespace

HostedPluginModuleMaker GetHostedPluginModuleMaker()
{
    const HostedPluginModuleMaker registered = registeredMaker.load();
    return registered != nullptr ? registered : kBuildMaker;
}

void SetHostedPluginModuleMaker(HostedPluginModuleMaker maker)
{
    registeredMaker.store(maker);
}
