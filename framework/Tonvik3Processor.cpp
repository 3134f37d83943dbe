#include "framework/Tonvik3Processor.h"

#include "framework/HostProcessorFamily.h"
#include "framework/InstrumentKind.h"
#include "trackers/modules/Tonvik2Module.h"

Tonvik3Processor::Tonvik3Processor(ModuleAPI& parent, int hostIndex, const LoadData& data)
    : ModuleHostProcessor(parent, "Tonvik 3", "Tonvik 3", hostIndex)
{
    // Without an API of its own the host stays without a module (bypassed,
    // frames pass through).
    if (ModuleAPI* own = GetModuleAPI())
        SetModule(new Tonvik2Module(*own, kInstrumentGuitar, IsThreadingForced(*own), data));
}
