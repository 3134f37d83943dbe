/*
 * Builds the reverb and cabinet hosts through one template, which makes the host first and then
 * calls a small function to create the module on that host's own API. The makers differ only in
 * the names they pass and in the module constructor they call.
 */
#include "framework/ModuleFactoryEffects.h"

#include "effects/convolution/ConvolverModule.h"
#include "effects/convolution/ReverbModule.h"
#include "engine/VSTHostProcessor.h"
#include "framework/ModuleAPI.h"
#include "framework/ModuleHostProcessor.h"

namespace
{
// A plain module host; the module is made on the host's own API. A host
// without an API of its own stays without a module (bypassed).
template <typename Make>
std::unique_ptr<VSTHostProcessor> HostWith(ModuleAPI& api, const std::string& name, const std::string& description,
                                           int host, Make make)
{
    auto processor = std::make_unique<ModuleHostProcessor>(api, name, description, host);
    // The module is created only once an API exists to build it on, so nothing is left over
    // without one. The call happens before HostWith returns, which keeps the makers' captures by
    // reference valid.
    if (ModuleAPI* own = processor->GetModuleAPI())
        processor->SetModule(make(*own));
    return processor;
}
} // namespace

std::unique_ptr<VSTHostProcessor> MakeReverbHost(ModuleAPI& api, int host, const LoadData& data)
{
    return HostWith(api, "Reverb", "Reverb", host, [&](ModuleAPI& own) { return new ReverbModule(own, data); });
}

std::unique_ptr<VSTHostProcessor> MakeCabinetHost(ModuleAPI& api, int host, const LoadData& data)
{
    return HostWith(api, "Cabinet", "Cabinet", host, [&](ModuleAPI& own) { return new ConvolverModule(own, data); });
}

std::unique_ptr<VSTHostProcessor> MakeCabinetFromFileHost(ModuleAPI& api, int host, const juce::File& impulse)
{
    return HostWith(api, impulse.getFileName().toStdString(), "Cabinet", host,
                    [&](ModuleAPI& own) { return new ConvolverModule(own, 1, impulse.getFullPathName()); });
}

std::unique_ptr<VSTHostProcessor> MakeNumberedCabinetHost(ModuleAPI& api, int host, uint64_t seed)
{
    // The cast restores the sign of a wrapped seed: 18446744073709551615 becomes -1.
    return HostWith(api, "Cabinet", "Cabinet", host,
                    [&](ModuleAPI& own) { return new ConvolverModule(own, "My Cab", 1, static_cast<int64_t>(seed)); });
}
