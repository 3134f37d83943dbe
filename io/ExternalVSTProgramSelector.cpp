/*
 * Offers a hosted plug-in's programs as numbered options and passes a choice back to it.
 * LoadPrograms fills the names, count and current index that the other methods read, so it has to
 * run again when the plug-in or its programs change.
 */
#include "io/ExternalVSTProgramSelector.h"

#include <algorithm>

ExternalVSTModule::ProgramSelector::ProgramSelector(ExternalVSTModule& module) : owner(module)
{
    names[0] = "SHOW EDITOR";
}

std::string ExternalVSTModule::ProgramSelector::GetItemName(int i)
{
    return i >= 0 && i < count ? names[i] : std::string();
}

void ExternalVSTModule::ProgramSelector::DoAction(int i)
{
    if (i < 0 || i >= count)
        return;
    current = i;
    juce::AudioPluginInstance* plugin = owner.plugin;
    if (plugin != nullptr && i < plugin->getNumPrograms())
        plugin->setCurrentProgram(i);
}

void ExternalVSTModule::ProgramSelector::LoadPrograms()
{
    juce::AudioPluginInstance* plugin = owner.plugin;
    const int n = plugin != nullptr ? plugin->getNumPrograms() : 0;
    if (n < 1)
    {
        count = 1;
        names[0] = "SHOW EDITOR";
        current = 0;
        return;
    }
    count = std::min(n, kMaxPrograms);
    for (int i = 0; i < count; ++i)
        names[i] = plugin->getProgramName(i).toStdString();
    // With 200 programs and number 150 current, count is 128 and current becomes 127.
    current = std::clamp(plugin->getCurrentProgram(), 0, count - 1);
}
