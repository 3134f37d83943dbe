/*
 * Loads an outside plug-in and wraps it in a host processor for a rack slot. CreateVST first
 * checks that such plug-ins can be hosted, then has the message thread create the instance,
 * prepare it and build the processor around it. A null result means failure, with the reason in
 * the error text.
 */
#include "framework/CreateVST.h"

#include "engine/OndrelEngine.h"
#include "framework/ExternalVSTProcessor.h"
#include "framework/HostedPluginModule.h"
#include "framework/MessageThreadCall.h"

namespace
{
constexpr int kBlockSize = 128;
constexpr double kRateWithoutEngine = 48000.0;
} // namespace

std::unique_ptr<juce::AudioPluginInstance>
CreatePluginInstanceForHost(OndrelEngine& engine, const juce::PluginDescription& description, juce::String& error)
{
    const int engineRate = engine.GetSampleRate();
    // A rate of 0 or less means the engine has none to offer yet; the plug-in is then prepared at
    // 48000.
    const double rate = engineRate > 0 ? static_cast<double>(engineRate) : kRateWithoutEngine;
    std::unique_ptr<juce::AudioPluginInstance> instance =
        engine.pluginFormatManager.createPluginInstance(description, rate, kBlockSize, error);
    if (instance == nullptr)
        return nullptr;
    // The order matters: the bus layout is settled first, leaving only the main buses on, and
    // prepareToPlay comes last so the plug-in prepares for its final layout, rate and block size.
    instance->enableAllBuses();
    instance->disableNonMainBuses();
    instance->setRateAndBufferSizeDetails(rate, kBlockSize);
    instance->prepareToPlay(rate, kBlockSize);
    return instance;
}

std::unique_ptr<juce::AudioPluginInstance>
CreatePluginInstance(OndrelEngine& engine, const juce::PluginDescription& description, juce::String& error)
{
    return CreatePluginInstanceForHost(engine, description, error);
}

juce::String PluginNameOrIdentifier(const juce::PluginDescription& description)
{
    return description.name.isNotEmpty() ? description.name : description.fileOrIdentifier;
}

std::unique_ptr<VSTHostProcessor>
CreateExternalProcessorOnMessageThread(ModuleAPI& api, OndrelEngine& engine, const juce::PluginDescription& description,
                                       const std::string& displayName, const std::string& identifierText,
                                       const std::string& maker, const LoadData& data, PluginHostID host,
                                       juce::String& error, bool& ran)
{
    std::unique_ptr<VSTHostProcessor> result;
    // The lambda writes to this function's locals and the caller's error by reference, so it
    // depends on the call waiting for it. A null result with ran true means the plug-in could not
    // be created; with ran false nothing was attempted.
    ran = waitForExecutionOnMainThread([&] {
        std::unique_ptr<juce::AudioPluginInstance> instance = CreatePluginInstanceForHost(engine, description, error);
        if (instance != nullptr)
            result = std::make_unique<ExternalVSTProcessor>(api, engine, host.host, instance, displayName,
                                                            identifierText, maker, data);
    });
    return result;
}

bool CanHostOutsidePlugins(const juce::PluginDescription& description, juce::String& error)
{
    // Hosting needs a registered module maker. The error text is touched only on refusal.
    if (GetHostedPluginModuleMaker() != nullptr)
        return true;
    error = "Outside plug-ins can't be hosted in a rack slot in this build yet: \"" +
            PluginNameOrIdentifier(description) + "\" was not loaded.";
    return false;
}

std::unique_ptr<VSTHostProcessor> CreateVST(ModuleAPI& api, OndrelEngine& engine,
                                            const juce::PluginDescription& description, const LoadData& data,
                                            PluginHostID host, juce::String& error)
{
    // Nothing is loaded that could not be hosted.
    if (!CanHostOutsidePlugins(description, error))
        return nullptr;

    // Local copies keep the description and load data unchanged while the message thread works
    // with them.
    const juce::PluginDescription copy = description;
    const LoadData state = data;
    bool ran = false;
    std::unique_ptr<VSTHostProcessor> result = CreateExternalProcessorOnMessageThread(
        api, engine, copy, std::string(), std::string(), copy.manufacturerName.toStdString(), state, host, error, ran);
    // When the work never ran, nothing else has set a reason, so one is given here. A message from
    // a failed creation is kept.
    if (!ran && error.isEmpty())
        error = "The plug-in \"" + copy.name + "\" was not loaded: the program is shutting down.";
    return result;
}
