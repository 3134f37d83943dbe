#pragma once

#include "io/MidiInputPorts.h"

#include <juce_events/juce_events.h>

#include <functional>

// Notices when the system's MIDI inputs come and go: every few seconds, on
// the message thread, it lists the inputs and calls `changed` when the list
// differs from the one it saw before (names, identifiers or order).
//
// Threads: created anywhere; Poll and `changed` run on the message thread.
// Delete it on the message thread (or when no message loop is left): a timer
// deleted elsewhere could still be inside its callback.
class MidiInputListWatcher : private juce::Timer
{
public:
    static constexpr int kIntervalMs = 5000;

    MidiInputListWatcher(MidiInputPorts& ports, std::function<void()> changed);
    ~MidiInputListWatcher() override;

    // Lists the inputs now; true (after calling `changed`) when they differ.
    bool Poll();

private:
    void timerCallback() override { Poll(); }

    MidiInputPorts& ports;
    std::function<void()> changed;
    juce::Array<juce::MidiDeviceInfo> seen;
};
