/*
 * Chooses the suffix by format name, so a built-in entry "Pad" with identifier "12_3" reads "Pad
 * (12_3)".
 */
#include "engine/PluginDisplayName.h"

juce::String GetPluginDisplayName(const juce::PluginDescription& description)
{
    if (description.pluginFormatName == "SFZ")
        return description.name + " (SFZ)";
    if (description.pluginFormatName == "Built-in" && description.fileOrIdentifier.containsOnly("0123456789_"))
        return description.name + " (" + description.fileOrIdentifier + ")";
    return description.name;
}
