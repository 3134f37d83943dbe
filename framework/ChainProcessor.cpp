#include "framework/ChainProcessor.h"

#include "framework/ChainModule.h"

ChainProcessor::ChainProcessor(ModuleAPI& parent, int hostIndex, const LoadData& data)
    : ModuleHostProcessor(parent, "Chain", "Chain", hostIndex)
{
    // Without an API of its own the host stays without a module (bypassed,
    // frames pass through).
    if (ModuleAPI* own = GetModuleAPI())
        SetModule(new ChainModule(*own, hostIndex, data));
}
