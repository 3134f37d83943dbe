#pragma once

#include "app/TonvikInterface.h"

// The two commands for the editor windows of outside plug-ins in the rack.
// Both finish in Invoke on the message thread and give no text.

// Closes the editor window of every rack slot of player 0.
class TonvikInterface::CloseAllExternalVSTWindowsCommand : public TonvikInterface::Command
{
public:
    juce::String Invoke() override;
};

// Opens the editor window of the processor in rack slot host of player 0, or
// brings its window to the front; nothing for an empty slot or an index
// outside the rack.
class TonvikInterface::ShowExternalPluginWindowCommand : public TonvikInterface::Command
{
public:
    explicit ShowExternalPluginWindowCommand(int hostIndex) : host(hostIndex) {}
    juce::String Invoke() override;
    int GetHost() const { return host; }

private:
    const int host;
};
