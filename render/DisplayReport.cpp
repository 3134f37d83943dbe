/*
 * Turns a window's new size and its display's scale into one log line, and gives back the dots per
 * inch found for that display.
 */
#include "render/DisplayReport.h"

#include "framework/ModuleAPI.h"

#include <juce_gui_basics/juce_gui_basics.h>

std::string DisplayChangeText(int width, int height, double scale)
{
    juce::String text;
    text << "Display change: " << width << "x" << height;
    if (scale == 2.0)
        text << ", Retina";
    else if (scale != 1.0)
        text << ", scale " << scale;
    return text.toStdString();
}

float ReportDisplayChange(ModuleAPI& api, juce::Component* component, int width, int height, float dpi)
{
    const juce::Displays& displays = juce::Desktop::getInstance().getDisplays();
    const juce::Displays::Display* display = displays.getPrimaryDisplay();
    if (component != nullptr)
    {
        juce::Component* top = component->getTopLevelComponent();
        display = displays.getDisplayForRect(top != nullptr ? top->getScreenBounds() : component->getScreenBounds());
    }
    // The null test has to come first, because the two tests after it read through display. On
    // failure the caller keeps the dots per inch it passed in, so it still has a usable value.
    if (display == nullptr || display->scale < 0.5 || display->dpi < 10.0)
    {
        api.LogText("Error: No Display!", true);
        return dpi;
    }
    api.LogText(DisplayChangeText(width, height, display->scale).c_str(), true);
    return static_cast<float>(display->dpi);
}
