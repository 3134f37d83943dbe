/*
 * Stores the name and category of a built-in synth and fills in its plug-in description from them.
 */
#include "instruments/synths/Synth.h"

#include "framework/MakeBuiltInDescription.h"

#include <utility>

Synth::Synth(juce::String synthName, juce::String categoryText)
    : name(std::move(synthName)), category(std::move(categoryText))
{
}

void Synth::fillInPluginDescription(juce::PluginDescription& d)
{
    // Comes first, so the fields assigned below hold their values whatever this call sets.
    FillBuiltInDescription(d, name, category, "Synths", "Corvane");
    // JUCE counts months from 0: 1 is February.
    d.lastFileModTime = juce::Time(2016, 1, 1, 1, 1, 0, 0, true);
    d.isInstrument = true;
    d.numInputChannels = 0;
    d.numOutputChannels = 2;
}
