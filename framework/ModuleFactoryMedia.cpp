/*
 * Builds the sampler and loop hosts in the same steps: make the host, ask for its own API, and set
 * a module created on that API. A host is returned even when it has no API, and then carries no
 * module.
 */
#include "framework/ModuleFactoryMedia.h"

#include "engine/OndrelEngine.h"
#include "engine/VSTHostProcessor.h"
#include "framework/ModuleAPI.h"
#include "framework/ModuleHostProcessor.h"
#include "instruments/samplers/CorvSamplerModule.h"
#include "instruments/samplers/SFZSamplerModule.h"
#include "modules/audio/LoopMediaModule.h"

std::unique_ptr<VSTHostProcessor> MakeSamplerHost(ModuleAPI& api, OndrelEngine& engine, int host,
                                                  const juce::String& name, const juce::String& description,
                                                  const juce::String& bank, const LoadData& data)
{
    auto processor = std::make_unique<ModuleHostProcessor>(api, name.toStdString(), description.toStdString(), host);
    // The module gets the host's own API, not the api argument, which only serves to construct the
    // host.
    if (ModuleAPI* own = processor->GetModuleAPI())
        processor->SetModule(new SFZSamplerModule(*own, bank, data, engine.GetAudioFormatManager()));
    return processor;
}

std::unique_ptr<VSTHostProcessor> MakeLoopHost(ModuleAPI& api, OndrelEngine& engine, int host, const juce::String& name,
                                               const juce::String& description, const juce::String& file)
{
    // The result is dropped because the call matters only for its effect; unlike the two samplers,
    // the loop module is handed the engine itself, not the format manager.
    engine.GetAudioFormatManager();
    auto processor = std::make_unique<ModuleHostProcessor>(api, name.toStdString(), description.toStdString(), host);
    // A relative path names no file: the player then stays empty.
    const juce::File loop = juce::File::isAbsolutePath(file) ? juce::File(file) : juce::File();
    if (ModuleAPI* own = processor->GetModuleAPI())
        processor->SetModule(new LoopMediaModule(*own, engine, loop));
    return processor;
}

std::unique_ptr<VSTHostProcessor> MakeSampleInstrumentHost(ModuleAPI& api, OndrelEngine& engine, int host,
                                                           const juce::String& name, const juce::String& file)
{
    // The full file path takes the place of the description here, while name is only what the host
    // is called.
    auto processor = std::make_unique<ModuleHostProcessor>(api, name.toStdString(), file.toStdString(), host);
    if (ModuleAPI* own = processor->GetModuleAPI())
        processor->SetModule(new CorvSamplerModule(*own, file, engine.GetAudioFormatManager()));
    return processor;
}
