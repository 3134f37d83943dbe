/*
 * Builds the path from product name and wrapper type, so plug-in and standalone runs get different
 * log files.
 */
#include "app/ControllerLogFile.h"

#include "core/juce/UserDataDirectory.h"

juce::File GetControllerLogFile(const juce::String& productName, juce::AudioProcessor::WrapperType wrapperType)
{
    return GetUserDataFolder().getChildFile(productName + " Log " +
                                            juce::AudioProcessor::getWrapperTypeDescription(wrapperType) + ".txt");
}
