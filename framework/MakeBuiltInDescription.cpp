/*
 * Fills JUCE plug-in descriptions for built-in processors from fixed values and the texts given;
 * MakeBuiltInDescription adds the catalogue's own category and maker.
 */
#include "framework/MakeBuiltInDescription.h"

void FillBuiltInDescription(juce::PluginDescription& d, const juce::String& name, const juce::String& descriptiveText,
                            const juce::String& category, const juce::String& maker)
{
    d.name = name;
    d.descriptiveName = descriptiveText;
    d.pluginFormatName = "Built-in";
    d.category = category;
    d.manufacturerName = maker;
    d.version = "1.0";
    d.fileOrIdentifier = name;
    // JUCE counts months from 0: 1 is February.
    d.lastFileModTime = juce::Time(2015, 1, 1, 1, 1, 0, 0, true);
    d.isInstrument = false;
    d.numInputChannels = 2;
    d.numOutputChannels = 2;
    d.hasSharedContainer = false;
}

juce::PluginDescription MakeBuiltInDescription(const std::string& nameText, const std::string& descriptiveText)
{
    // The texts are UTF-8; juce::String's plain char constructor expects ASCII.
    const juce::String name = juce::String::fromUTF8(nameText.c_str());
    // Starts fresh, so the fields FillBuiltInDescription leaves alone keep JUCE's defaults.
    juce::PluginDescription d;
    FillBuiltInDescription(d, name, juce::String::fromUTF8(descriptiveText.c_str()), "CORVANE/" + name, "CORVANE");
    return d;
}
