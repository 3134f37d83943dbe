/*
 * Wraps an outside plug-in instance as a rack processor. The constructor takes the instance, has
 * the registered maker build a module around it and then listens to the instance, so its change
 * notices travel through audioProcessorChanged to the module. The destructor undoes this in
 * reverse while the module still exists.
 */
#include "framework/ExternalVSTProcessor.h"

#include "engine/PluginDisplayName.h"
#include "framework/HostedPluginModule.h"
#include "framework/HostedPluginUser.h"
#include "framework/ModuleAPI.h"
#include "framework/OndrelModule.h"

std::string ExternalVSTProcessor::NameFor(const juce::AudioPluginInstance* instance, const std::string& displayName)
{
    if (!displayName.empty() || instance == nullptr)
        return displayName;
    return GetPluginDisplayName(instance->getPluginDescription()).toStdString();
}

// The base class is initialised before the members, so NameFor still sees the instance in the
// caller's pointer; the move into plugin happens afterwards.
ExternalVSTProcessor::ExternalVSTProcessor(ModuleAPI& parent, OndrelEngine& e, int host,
                                           std::unique_ptr<juce::AudioPluginInstance>& instance,
                                           const std::string& displayName, const std::string&, const std::string&,
                                           const LoadData& data)
    : ModuleHostProcessor(parent, NameFor(instance.get(), displayName), "", host), engine(e),
      plugin(std::move(instance)), hostIndex(host)
{
    if (plugin == nullptr)
        return;
    const bool remote = plugin->getName() == "Stratum AMP";
    // Without a registered maker or an API the instance is still owned and listened to, but has no
    // module, which is why audioProcessorChanged tests for one.
    if (const HostedPluginModuleMaker maker = GetHostedPluginModuleMaker(); maker != nullptr && api != nullptr)
    {
        const HostedPluginModuleArguments arguments{*api,
                                                    hostIndex,
                                                    engine,
                                                    *plugin,
                                                    plugin->getTotalNumInputChannels(),
                                                    plugin->getTotalNumOutputChannels(),
                                                    plugin->acceptsMidi(),
                                                    !remote,
                                                    true,
                                                    remote,
                                                    data};
        SetModule(maker(arguments));
    }
    plugin->addListener(this);
}

ExternalVSTProcessor::~ExternalVSTProcessor()
{
    if (plugin != nullptr)
    {
        // What the module holds on the instance goes before the instance.
        if (auto* user = dynamic_cast<HostedPluginUser*>(module))
            user->PluginReleasing();
        // From here on no change notice can arrive, so releasing and deleting the instance cannot
        // call back into an object that is being destroyed.
        plugin->removeListener(this);
        plugin->releaseResources();
        plugin.reset();
    }
}

juce::AudioProcessorEditor* ExternalVSTProcessor::CreateEditor()
{
    // JUCE hands back the editor that is already open, if there is one, instead of making a
    // second.
    return plugin != nullptr ? plugin->createEditorIfNeeded() : nullptr;
}

juce::CriticalSection* ExternalVSTProcessor::getCallbackLock()
{
    // Entering a section does not change it: JUCE hands it out read-only.
    return plugin != nullptr ? const_cast<juce::CriticalSection*>(&plugin->getCallbackLock()) : nullptr;
}

void ExternalVSTProcessor::audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&)
{
    if (module != nullptr)
        module->OnPluginChanged();
}
