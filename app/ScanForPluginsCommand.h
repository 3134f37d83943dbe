#pragma once

#include "app/TonvikInterface.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>

// Scans for plug-ins on the controller. Without a setting key it runs the
// controller's scan with (clean, scan) at once; with a key it first lets the
// user choose a folder, stores the folder under that key and scans it. It
// stays running while the scan it started goes on.
class TonvikInterface::ScanForPluginsCommand : public TonvikInterface::Command
{
public:
    ScanForPluginsCommand(bool clean, bool scan, std::string settingKey);
    ~ScanForPluginsCommand() override;

    juce::String Invoke() override;
    bool IsFinished(juce::String& text) override;

private:
    const bool clean;
    const bool scan;
    const std::string settingKey;
    bool done = false;
    std::unique_ptr<juce::FileChooser> chooser;
};
