#pragma once

#include "framework/ModuleHostProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <string>

class OndrelEngine;

// Puts an outside plug-in instance into a rack slot: owns the instance, makes
// the module that feeds it with the rack's MIDI (the hosted plug-in module; the
// companion amp plug-in "Stratum AMP" gets its remote variant), passes the
// instance's change notices to that module and gives out the instance's
// editor and callback lock.
//
// Name: displayName when it is not empty, else the display name of the
// instance's own description. Descriptive name: empty.
class ExternalVSTProcessor : public ModuleHostProcessor, public juce::AudioProcessorListener
{
public:
    // Takes the instance over (instance is left empty). skinIdentifier and
    // manufacturer are kept for the caller's reference only.
    ExternalVSTProcessor(ModuleAPI& parent, OndrelEngine& engine, int hostIndex,
                         std::unique_ptr<juce::AudioPluginInstance>& instance, const std::string& displayName,
                         const std::string& skinIdentifier, const std::string& manufacturer, const LoadData& data);
    // Lets the module let go of the instance (HostedPluginUser), stops
    // listening, releases and deletes the instance; the module goes after it.
    ~ExternalVSTProcessor() override;

    // Null without an instance.
    juce::AudioProcessorEditor* CreateEditor() override;
    juce::CriticalSection* getCallbackLock() override;

    juce::AudioPluginInstance* GetInstance() const { return plugin.get(); }

    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor* processor, const ChangeDetails& details) override;

private:
    static std::string NameFor(const juce::AudioPluginInstance* instance, const std::string& displayName);

    OndrelEngine& engine;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    int hostIndex;
};
