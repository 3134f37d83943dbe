#pragma once

#include "framework/JUCEVSTHostProcessor.h"

#include <string>

// Base of the built-in synths that are host processors of the rack's chain
// themselves (the sampled piano and electric piano): a name and a category
// text, and the plug-in description they are listed and identified by.
//
// Threads: the queries on the message and render threads; the subclasses'
// passes on the audio thread.
class Synth : public JUCEVSTHostProcessor
{
public:
    Synth(juce::String synthName, juce::String categoryText);
    ~Synth() override = default;

    std::string GetName() override { return name.toStdString(); }
    // The category text ("Piano", "E-Piano/Rhodes").
    std::string GetVendor() override { return category.toStdString(); }
    bool acceptsMidi() override { return true; }
    bool producesMidi() override { return true; }

    // Format "Built-in", category "Synths", maker "Corvane", version "1.0",
    // dated 1 February 2016 01:01 local time, an instrument with no inputs and
    // two outputs; descriptive name = the category text.
    void fillInPluginDescription(juce::PluginDescription& description) override;

    const juce::String name;
    const juce::String category;
};
