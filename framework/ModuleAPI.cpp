#include "framework/ModuleAPI.h"

#include "framework/PatchInfo.h"

const PatchInfo& ModuleAPI::GetPatchInfo()
{
    // Never changed: a caller without a controller sees no patch.
    static const PatchInfo none;
    return none;
}

std::string ModuleAPI::GetPatchPath()
{
    return GetPatchInfo().path;
}
