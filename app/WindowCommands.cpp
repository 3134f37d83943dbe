/*
 * Forwards to the controller at once; the null check makes a missing rack slot a silent no-op.
 */
#include "app/WindowCommands.h"

#include "engine/PluginManager.h"

juce::String TonvikInterface::CloseAllExternalVSTWindowsCommand::Invoke()
{
    controller->CloseAllPluginWindows();
    return {};
}

juce::String TonvikInterface::ShowExternalPluginWindowCommand::Invoke()
{
    if (PluginManager* slot = controller->GetRackSlot(host))
        slot->ShowEditor();
    return {};
}
