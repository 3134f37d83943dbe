/*
 * Keeps an effect's entry table together with the library its functions may live in, and reads
 * parameter names and texts through that table. Names are gathered only when GatherParameterNames
 * is called, not on construction.
 */
#include "modules/audio/ScriptedEffect.h"

#include "framework/FormatParameterText.h"

#include <juce_core/juce_core.h>

ScriptedEffect::ScriptedEffect() = default;

ScriptedEffect::ScriptedEffect(uint8_t instrumentByte, std::string effectName,
                               std::unique_ptr<juce::DynamicLibrary> effectLibrary, const EffectEntryPoints& table)
    : instrument(instrumentByte), name(std::move(effectName)), library(std::move(effectLibrary)), entries(table)
{
}

ScriptedEffect::~ScriptedEffect()
{
    freeText.clear();
    parameterNames.clear();
    // The entries point into the library: forget them before it goes.
    entries = EffectEntryPoints();
    if (library != nullptr)
        library->close();
    library.reset();
}

void ScriptedEffect::GatherParameterNames()
{
    parameterNames.clear();
    if (entries.getParameterName == nullptr)
        return;
    // The first null ends the list, so a name after a gap is not found.
    for (int32_t i = 0; i < kMaxParameters; ++i)
    {
        const char* text = entries.getParameterName(i);
        if (text == nullptr)
            break;
        parameterNames.emplace_back(text);
    }
}

std::string ScriptedEffect::FormatParameterText(int i) const
{
    // The leading :: selects the free function; without it the name would mean this member.
    return ::FormatParameterText(entries.getParameterText, entries.getParameterValue, i);
}
