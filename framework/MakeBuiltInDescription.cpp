#include "framework/MakeBuiltInDescription.h"

juce::PluginDescription MakeBuiltInDescription(const std::string& nameText, const std::string& descriptiveText)
{
    const juce::String name = juce::String::fromUTF8(nameText.c_str());
    juce::PluginDescription d;
    d.name = name;
    d.descriptiveName = juce::String::fromUTF8(descriptiveText.c_str());
    d.pluginFormatName = "Built-in";
    d.category = "CORVANE/" + name;
    d.manufacturerName = "CORVANE";
    d.version = "1.0";
    d.fileOrIdentifier = name;
    d.lastFileModTime = juce::Time(2015, 1, 1, 1, 1, 0, 0, true);
    d.isInstrument = false;
    d.numInputChannels = 2;
    d.numOutputChannels = 2;
    d.hasSharedContainer = false;
    return d;
}
