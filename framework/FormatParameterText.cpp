#include "framework/FormatParameterText.h"

#include <cstdio>

std::string FormatParameterText(ParameterTextEntry textEntry, ParameterValueEntry valueEntry, int32_t parameter)
{
    char text[400]; // "%f" of any double fits
    if (textEntry != nullptr)
    {
        char label[32] = {};
        char unit[32] = {};
        int32_t number = 0;
        textEntry(parameter, label, &number, unit);
        // The entry comes from outside code: never trust it to terminate.
        label[sizeof label - 1] = 0;
        unit[sizeof unit - 1] = 0;
        std::snprintf(text, sizeof text, "%d", number);
        return std::string(label) + text + unit;
    }
    const double value = valueEntry != nullptr ? valueEntry(parameter) : 0.0;
    std::snprintf(text, sizeof text, "%f", value);
    return text;
}
