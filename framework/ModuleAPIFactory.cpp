#include "framework/ModuleAPIFactory.h"

#include "framework/ModuleAPI.h"

#include <atomic>

namespace
{
std::atomic<ModuleAPIMaker> registeredMaker{nullptr};
}

void SetModuleAPIMaker(ModuleAPIMaker maker)
{
    registeredMaker.store(maker);
}

std::unique_ptr<ModuleAPI> MakeModuleAPI(ModuleAPI& parent, int hostIndex)
{
    const ModuleAPIMaker maker = registeredMaker.load();
    return maker != nullptr ? maker(parent, hostIndex) : nullptr;
}
