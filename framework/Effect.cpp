#include "framework/Effect.h"

#include "framework/MakeBuiltInDescription.h"

Effect::Effect(const std::string& nameText, const std::string& descriptionText)
    : name(juce::String::fromUTF8(nameText.c_str())), description(juce::String::fromUTF8(descriptionText.c_str()))
{
}

void Effect::fillInPluginDescription(juce::PluginDescription& d)
{
    FillBuiltInDescription(d, juce::String::fromUTF8(GetName().c_str()), description, "Effects", "Corvane");
    // The identifier is the name field, which a subclass's GetName may not report.
    d.fileOrIdentifier = name;
}
