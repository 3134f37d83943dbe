#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The name a catalogue entry is shown and found by: the description's name,
// with " (SFZ)" for SFZ banks and " (<identifier>)" for built-in entries whose
// identifier holds only digits and underscores.
juce::String GetPluginDisplayName(const juce::PluginDescription& description);
