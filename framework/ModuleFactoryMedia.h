#pragma once

// The sample-instrument and loop hosts the module factory makes itself: a
// plain module host with the module built on the host's own API. A maker
// whose module is not part of the build answers null; the factory then
// reports that the module isn't available.
#include "framework/LoadData.h"

#include <juce_core/juce_core.h>

#include <memory>

class ModuleAPI;
class OndrelEngine;
class VSTHostProcessor;

// The SFZ sampler (SFZSamplerModule) on the bank file (empty for the
// "Corpler" entry) in a host named name, restored from data and reading its
// samples through the engine's audio formats.
std::unique_ptr<VSTHostProcessor> MakeSamplerHost(ModuleAPI& api, OndrelEngine& engine, int host,
                                                  const juce::String& name, const juce::String& description,
                                                  const juce::String& bank, const LoadData& data);
// A loop file played by the loop media module (LoopMediaModule), in a host
// named name; the engine's audio formats are made first.
std::unique_ptr<VSTHostProcessor> MakeLoopHost(ModuleAPI& api, OndrelEngine& engine, int host, const juce::String& name,
                                               const juce::String& description, const juce::String& file);
// The layered sampler (CorvSamplerModule) of an instrument list file, in a
// host named name, reading its samples through the engine's audio formats.
std::unique_ptr<VSTHostProcessor> MakeSampleInstrumentHost(ModuleAPI& api, OndrelEngine& engine, int host,
                                                           const juce::String& name, const juce::String& file);
