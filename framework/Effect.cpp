#include "framework/Effect.h"

Effect::Effect(const std::string& nameText, const std::string& descriptionText)
    : name(juce::String::fromUTF8(nameText.c_str())), description(juce::String::fromUTF8(descriptionText.c_str()))
{
}

void Effect::fillInPluginDescription(juce::PluginDescription& d)
{
    d.name = juce::String::fromUTF8(GetName().c_str());
    d.descriptiveName = description;
    d.pluginFormatName = "Built-in";
    d.category = "Effects";
    d.manufacturerName = "Corvane";
    d.version = "1.0";
    d.fileOrIdentifier = name;
    d.lastFileModTime = juce::Time(2015, 1, 1, 1, 1, 0, 0, true);
    d.isInstrument = false;
    d.numInputChannels = 2;
    d.numOutputChannels = 2;
    d.hasSharedContainer = false;
}
