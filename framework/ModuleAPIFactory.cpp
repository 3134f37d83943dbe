/*
 * One process-wide atomic maker decides what MakeModuleAPI builds; storing null brings
 * SecretModuleAPI back.
 */
#include "framework/ModuleAPIFactory.h"

#include "framework/ModuleAPI.h"
#include "framework/SecretModuleAPI.h"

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
    // Loaded once, so the null test and the call see the same maker.
    const ModuleAPIMaker maker = registeredMaker.load();
    if (maker != nullptr)
        return maker(parent, hostIndex);
    return std::make_unique<SecretModuleAPI>(&parent, hostIndex);
}
