#include "framework/ModuleAPI.h"

#include "app/PatchInfo.h"

const PatchInfo& ModuleAPI::GetPatchInfo()
{
    // Never changed: a caller without a controller sees no patch.
    static const PatchInfo none;
    return none;
}
