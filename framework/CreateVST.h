#pragma once

// Outside plug-in instances for rack slots. Instances are made on the message
// thread: CreateVST runs its work there and the calling loader thread waits.
#include "framework/LoadData.h"
#include "framework/PluginHostID.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class ModuleAPI;
class OndrelEngine;
class VSTHostProcessor;

// An instance of the description from the engine's plug-in formats at the
// engine's sample rate (48000 while the engine has none) and 128-frame
// blocks, its main buses enabled and prepared; null with the format's message
// in error. Runs on the calling thread.
std::unique_ptr<juce::AudioPluginInstance>
CreatePluginInstanceForHost(OndrelEngine& engine, const juce::PluginDescription& description, juce::String& error);
// The same, for the factory's fallback on the calling thread.
std::unique_ptr<juce::AudioPluginInstance>
CreatePluginInstance(OndrelEngine& engine, const juce::PluginDescription& description, juce::String& error);

// The description's name, or its identifier when the name is empty.
juce::String PluginNameOrIdentifier(const juce::PluginDescription& description);

// On the message thread (directly when called there, else posted while this
// thread waits): an instance of the description and the hosted plug-in
// processor that owns it, given the three texts. Null with the format's
// message in error when no instance comes; ran is false when the message
// thread could not run the call (shut-down).
std::unique_ptr<VSTHostProcessor>
CreateExternalProcessorOnMessageThread(ModuleAPI& api, OndrelEngine& engine, const juce::PluginDescription& description,
                                       const std::string& displayName, const std::string& identifierText,
                                       const std::string& maker, const LoadData& data, PluginHostID host,
                                       juce::String& error, bool& ran);

// False, with a message in error, while the build cannot host outside
// plug-ins in a rack slot (no hosted plug-in module).
bool CanHostOutsidePlugins(const juce::PluginDescription& description, juce::String& error);

// The hosted plug-in processor of the description, made on the message
// thread (directly when called there, else posted while this thread waits).
// Null on failure with a message in error.
std::unique_ptr<VSTHostProcessor> CreateVST(ModuleAPI& api, OndrelEngine& engine,
                                            const juce::PluginDescription& description, const LoadData& data,
                                            PluginHostID host, juce::String& error);
