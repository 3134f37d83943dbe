#include "framework/ModuleFactoryMedia.h"

#include "engine/VSTHostProcessor.h"
#include "framework/ModuleAPI.h"

std::unique_ptr<VSTHostProcessor> MakeSamplerHost(ModuleAPI&, OndrelEngine&, int, const juce::String&,
                                                  const juce::String&, const juce::String&, const LoadData&)
{
    return nullptr;
}

std::unique_ptr<VSTHostProcessor> MakeLoopHost(ModuleAPI&, OndrelEngine&, int, const juce::String&, const juce::String&,
                                               const juce::String&)
{
    return nullptr;
}

std::unique_ptr<VSTHostProcessor> MakeSampleInstrumentHost(ModuleAPI&, OndrelEngine&, int, const juce::String&,
                                                           const juce::String&)
{
    return nullptr;
}
