#pragma once

// No system MIDI inputs: the MIDI input benchmarks play into the module itself.
#include "io/MidiInputPorts.h"

#include <memory>

class NoMidiInputs : public MidiInputPorts
{
public:
    juce::Array<juce::MidiDeviceInfo> List() override { return {}; }
    std::unique_ptr<OpenInput> Open(const juce::MidiDeviceInfo&, juce::MidiInputCallback&) override { return nullptr; }
};
