#pragma once

#include "framework/ModuleHostProcessor.h"

class ModuleAPI;
class OndrelEngine;

// The host of "MIDI Troubleshooter" (made from a description only): a module
// host named "MIDI Troubleshooter" with an empty descriptive name, whose
// module is a MIDITroubleshootModule built on the host's own module API.
// Built and destroyed on the message thread.
class MIDITroubleshootProcessor : public ModuleHostProcessor
{
public:
    MIDITroubleshootProcessor(ModuleAPI& parent, OndrelEngine& engine, int hostIndex);
    ~MIDITroubleshootProcessor() override = default;
};
