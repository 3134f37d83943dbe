/*
 * Derives a processor's identifier from its filled-in plug-in description, and its generic
 * editor's column count from the number of parameters.
 */
#include "framework/JUCEVSTHostProcessor.h"

#include "engine/PluginDisplayName.h"

std::string JUCEVSTHostProcessor::GetPluginIdentifier()
{
    juce::PluginDescription description;
    fillInPluginDescription(description);
    return GetPluginDisplayName(description).toStdString();
}

// Rounds up: 20 parameters at 8 per column give 3, 16 give 2. The early return also prevents
// division by zero.
int JUCEVSTHostProcessor::GetEditorWidth(int n)
{
    const int count = GetNumParameters();
    if (count <= 0 || n <= 0)
        return n;
    return count / n + (count % n != 0 ? 1 : 0);
}
