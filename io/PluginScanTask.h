#pragma once

#include <juce_core/juce_core.h>

// What the controller needs of a running plug-in scan: whether it has
// finished, a way to ask it to stop, and its progress lines. The plug-in
// scanner thread implements it; the controller holds the one in progress.
class PluginScanTask
{
public:
    virtual ~PluginScanTask() = default;

    // True once the scan has ended (set last, with release ordering).
    virtual bool IsDone() const = 0;
    // Asks the scan to stop as soon as it can.
    virtual void RequestStop() = 0;
    // Takes the oldest waiting progress line; false when none waits.
    virtual bool PopLogLine(juce::String& line) = 0;
};
