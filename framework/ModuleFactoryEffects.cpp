#include "framework/ModuleFactoryEffects.h"

#include "engine/VSTHostProcessor.h"
#include "framework/ModuleAPI.h"

std::unique_ptr<VSTHostProcessor> MakeReverbHost(ModuleAPI&, int, const LoadData&)
{
    return nullptr;
}

std::unique_ptr<VSTHostProcessor> MakeCabinetHost(ModuleAPI&, int, const LoadData&)
{
    return nullptr;
}

std::unique_ptr<VSTHostProcessor> MakeCabinetFromFileHost(ModuleAPI&, int, const juce::File&)
{
    return nullptr;
}

std::unique_ptr<VSTHostProcessor> MakeNumberedCabinetHost(ModuleAPI&, int, uint64_t)
{
    return nullptr;
}
