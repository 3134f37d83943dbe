#pragma once

// Turns a catalogue entry (a juce::PluginDescription) into the processor a
// rack slot runs: built-in modules by name from the host-processor family,
// the reverb, cabinets and sample instruments by identifier or format, module
// libraries, skins and outside plug-ins. Runs on the loading thread (or the
// message thread); outside plug-ins are instantiated on the message thread
// while the loader waits. The caller owns the result; a failure leaves
// nothing allocated.
#include "framework/LoadData.h"
#include "framework/PluginHostID.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <memory>

class ModuleAPI;
class OndrelEngine;
class VSTHostProcessor;

// Both makers hand a module host the parameter records data's block keeps
// for a module without state text of its own (framework/SlotParameterState.h)
// before they return it.
//
// The host of the family row named exactly (case-sensitive) by name; null for
// a name no row has, or whose module is not part of the build.
std::unique_ptr<VSTHostProcessor> CreateModuleProcessorByName(ModuleAPI& api, const juce::String& name,
                                                              const LoadData& data, OndrelEngine& engine,
                                                              PluginHostID host);

// The processor for the description, or null with the reason in error. When
// error holds text on entry only the family names are tried. Refused loads
// (module libraries outside the module-library folder, outside plug-ins that
// are not in the scanned catalogue, skins outside the skins folder) are
// logged with their path through api.
std::unique_ptr<VSTHostProcessor> CreateProcessorForDescription(ModuleAPI& api, OndrelEngine& engine,
                                                                const juce::PluginDescription& description,
                                                                const LoadData& data, PluginHostID host,
                                                                juce::String& error);

// A built-in identifier made only of digits and "_": n before the first "_",
// id after it (64 bits). False for any other identifier.
bool ParseNumberedIdentifier(const juce::String& identifier, int& n, uint64_t& id);

// "The <name> module isn't available yet."
juce::String ModuleNotAvailableMessage(const juce::String& name);
