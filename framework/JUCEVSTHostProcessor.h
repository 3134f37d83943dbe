#pragma once

#include "engine/VSTHostProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

// Host base of processors that describe themselves with a JUCE plug-in
// description: their identifier is the description's display name.
class JUCEVSTHostProcessor : public VSTHostProcessor
{
public:
    ~JUCEVSTHostProcessor() override = default;

    std::string GetPluginIdentifier() override;
    // Every parameter value as a 32-bit float, then the program name with its NUL.
    virtual void GetParameterValues(juce::MemoryBlock& out) = 0;
    // The editor of a hosted outside plug-in; null for everything else.
    virtual juce::AudioProcessorEditor* CreateEditor() { return nullptr; }
    // The panel colour the processor suggests; false (outputs untouched) when none.
    virtual bool GetDefaultColour(int, float* r, float* g, float* b) { return false; }
    // Columns of the generic editor for n parameters per column.
    virtual int GetEditorWidth(int n);
    virtual void fillInPluginDescription(juce::PluginDescription& description) = 0;
    virtual juce::CriticalSection* getCallbackLock() { return nullptr; }
};
