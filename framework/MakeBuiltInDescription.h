#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <string>

// The catalogue entry of a built-in module: format "Built-in", category
// "CORVANE/<name>", manufacturer "CORVANE", version "1.0", identifier the name.
juce::PluginDescription MakeBuiltInDescription(const std::string& name, const std::string& descriptiveText);
