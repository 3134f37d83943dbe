/*
 * Keeps the last listing and reports a poll that differs from it.
 */
#include "io/MidiInputListWatcher.h"

MidiInputListWatcher::MidiInputListWatcher(MidiInputPorts& inputPorts, std::function<void()> onChange)
    : ports(inputPorts), changed(std::move(onChange)), seen(inputPorts.List())
{
    startTimer(kIntervalMs);
}

MidiInputListWatcher::~MidiInputListWatcher()
{
    stopTimer();
}

bool MidiInputListWatcher::Poll()
{
    juce::Array<juce::MidiDeviceInfo> now = ports.List();
    if (now == seen)
        return false;
    // Stored before the callback runs, so a Poll made inside it compares with the new list.
    seen.swapWith(now);
    if (changed)
        changed();
    return true;
}
