#pragma once

#include "modules/audio/EffectEntryPoints.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace juce
{
class DynamicLibrary;
}

// An audio effect whose behaviour is a table of entry points
// (EffectEntryPoints). This base keeps what every such effect has: the
// instrument byte handed to Prepare, the sample rate (64100 until prepared),
// the name, the library the entries came from (unloaded with the effect),
// the table, the parameter names and a free text.
//
// The built-in modules fill the table themselves with compiled functions and
// pass no library. Threads: construction, GatherParameterNames and the
// destructor off the audio thread; the read-only queries from any thread.
class ScriptedEffect
{
public:
    static constexpr double kUnpreparedRate = 64100.0;
    static constexpr int kMaxParameters = 128;

    ScriptedEffect();
    // Copies the 19 entries; the library (may be null) is owned from here on.
    ScriptedEffect(uint8_t instrument, std::string name, std::unique_ptr<juce::DynamicLibrary> library,
                   const EffectEntryPoints& table);
    virtual ~ScriptedEffect();

    ScriptedEffect(const ScriptedEffect&) = delete;
    ScriptedEffect& operator=(const ScriptedEffect&) = delete;

    // Asks GetParameterName for indices 0, 1, ... until it answers none (at
    // most kMaxParameters names); without that entry there are none.
    void GatherParameterNames();
    int GetParameterCount() const { return static_cast<int>(parameterNames.size()); }
    // The display text of parameter i through FormatParameterText.
    std::string FormatParameterText(int i) const;

    uint8_t instrument = 0;
    double sampleRate = kUnpreparedRate;
    std::string name;
    std::unique_ptr<juce::DynamicLibrary> library;
    EffectEntryPoints entries;
    std::vector<std::string> parameterNames;
    std::string freeText;
};
