#pragma once

#include "framework/JUCEVSTHostProcessor.h"

// A built-in processor with a name and a descriptive text; it describes
// itself as a "Built-in" stereo effect of Corvane.
class Effect : public JUCEVSTHostProcessor
{
public:
    Effect(const std::string& name, const std::string& description);
    ~Effect() override = default;

    std::string GetName() override { return name.toStdString(); }
    virtual int getTotalNumInputChannels() { return 2; }
    virtual int getTotalNumOutputChannels() { return 2; }
    void fillInPluginDescription(juce::PluginDescription& description) override;

    juce::String name;
    juce::String description;
};
