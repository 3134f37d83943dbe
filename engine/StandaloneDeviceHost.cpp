/*
 * Finds the standalone program's window by testing the type of each component on the desktop, in
 * desktop order.
 */
#include "engine/StandaloneDeviceHost.h"

#include <juce_gui_basics/juce_gui_basics.h>

StandaloneDeviceHost* StandaloneDeviceHost::FindOnDesktop()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* host = dynamic_cast<StandaloneDeviceHost*>(desktop.getComponent(i)))
            return host;
    return nullptr;
}
