#pragma once

// A logger that drops every line, so a benchmark's output stays its table.
#include <juce_core/juce_core.h>

class QuietLogger : public juce::Logger
{
    void logMessage(const juce::String&) override {}
};
