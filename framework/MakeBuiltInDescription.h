#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <string>

// The one builder of the descriptions of built-in processors: format
// "Built-in", version "1.0", file-or-identifier = the name, last modified
// 1 February 2015 01:01:00 local time, not an instrument, 2 inputs and 2
// outputs, no shared container; name, descriptive text, category and maker as
// given. Other fields are left as they are.
void FillBuiltInDescription(juce::PluginDescription& d, const juce::String& name, const juce::String& descriptiveText,
                            const juce::String& category, const juce::String& maker);

// The catalogue entry of a built-in module host: category "CORVANE/<name>",
// maker "CORVANE".
juce::PluginDescription MakeBuiltInDescription(const std::string& name, const std::string& descriptiveText);
