#pragma once

#include <string>

class ModuleAPI;

namespace juce
{
class Component;
}

// What both sprite servers log when the window's size or display changes.
// Message thread (it asks juce::Desktop about the displays).

// "Display change: 1320x900", with ", Retina" at scale 2 or ", scale 1.5"
// at any other scale but 1.
std::string DisplayChangeText(int width, int height, double scale);

// Finds the display of the component's top-level window (the main display
// without a component) and logs the change through api with force. Returns
// that display's dots per inch, or dpi unchanged after logging
// "Error: No Display!" when there is none or it looks unusable (scale below
// 0.5, below 10 dots per inch).
float ReportDisplayChange(ModuleAPI& api, juce::Component* component, int width, int height, float dpi);
