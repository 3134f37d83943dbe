#pragma once

#include <juce_core/juce_core.h>

// Runs a desktop tool (xwininfo, import, xdotool, sox) and returns what it
// printed. A tool that hangs (an X request that never returns on a loaded
// machine) is ended after 20 s, so a test goes on to its next step instead of
// waiting for ever.
inline juce::String RunTool(juce::StringArray command)
{
    command.insert(0, "20");
    command.insert(0, "timeout");
    juce::ChildProcess process;
    if (!process.start(command))
        return {};
    const juce::String output = process.readAllProcessOutput();
    process.waitForProcessToFinish(10000);
    return output;
}
