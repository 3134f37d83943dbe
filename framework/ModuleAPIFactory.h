#pragma once

#include <memory>

class ModuleAPI;

// Makes the per-module API a module host gives its module: bound to the
// parent API with the host's index. The module framework registers its maker
// once at start-up; until then hosts get no API (and so carry no module).
using ModuleAPIMaker = std::unique_ptr<ModuleAPI> (*)(ModuleAPI& parent, int hostIndex);

void SetModuleAPIMaker(ModuleAPIMaker maker);
std::unique_ptr<ModuleAPI> MakeModuleAPI(ModuleAPI& parent, int hostIndex);
