/*
 * Supplies the layouts' common base, with a host lookup that answers null when map or id is
 * missing.
 */
#include "ui/Layouter.h"

#include "engine/OndrelPlayer.h"

Layouter::Layouter(ModuleAPI& parent) : View(parent, 1)
{
}

const HostEntry* Layouter::Entry(const Pass& pass, int32_t moduleId)
{
    if (pass.hosts == nullptr)
        return nullptr;
    const auto found = pass.hosts->find(moduleId);
    return found != pass.hosts->end() ? found->second : nullptr;
}
