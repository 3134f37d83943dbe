#pragma once

#include <memory>

class ModuleAPI;

// Makes the per-module API a module host gives its module, bound to the
// parent API with the host's index: the per-module proxy (SecretModuleAPI)
// unless another maker was registered (tests register their own).
using ModuleAPIMaker = std::unique_ptr<ModuleAPI> (*)(ModuleAPI& parent, int hostIndex);

void SetModuleAPIMaker(ModuleAPIMaker maker);
std::unique_ptr<ModuleAPI> MakeModuleAPI(ModuleAPI& parent, int hostIndex);
