#pragma once

// The module that feeds a hosted outside plug-in instance with the rack's
// MIDI and audio belongs to the plug-in hosting modules. The hosted plug-in
// processor makes it through this maker; while the build has none, outside
// plug-ins are not hosted at all (the factory reports it) rather than put in a
// slot that would drop them.
#include "framework/LoadData.h"

#include <juce_audio_processors/juce_audio_processors.h>

class ModuleAPI;
class OndrelEngine;
class OndrelModule;

struct HostedPluginModuleArguments
{
    ModuleAPI& hostApi; // the host's own module API
    int host;           // the host index
    OndrelEngine& engine;
    juce::AudioPluginInstance& instance; // owned by the host processor, outlives the module's use of it
    int inputChannels;
    int outputChannels;
    bool acceptsMidi;
    bool flagA;  // false for the companion amp plug-in, else true
    bool flagB;  // always true
    bool remote; // the instance is the companion amp plug-in ("Stratum AMP")
    const LoadData& data;
};

using HostedPluginModuleMaker = OndrelModule* (*)(const HostedPluginModuleArguments& arguments);

// The maker of the build (the hosted plug-in module, io/ExternalVSTModule.h),
// unless another one was registered (tests register their own; null restores
// the build's).
HostedPluginModuleMaker GetHostedPluginModuleMaker();
void SetHostedPluginModuleMaker(HostedPluginModuleMaker maker);
