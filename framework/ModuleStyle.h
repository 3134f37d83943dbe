#pragma once

#include <cstdint>

// The style record all panel drawing follows: two flags (the second marks the
// flat style), five grey levels, the font code of text and the panel scale.
// The module host services hold one for the whole program; the controller
// fills it from the style file at start-up.
struct ModuleStyle
{
    bool dark = false;
    bool flat = false;
    float firstLevel = 0.65f;
    float labelColor = 0.65f;      // text grey
    float backgroundColor = 0.2f;  // panel background grey
    float knobTextColor = 0.63f;
    float fifthLevel = 0.3f;
    int32_t font = 1;
    float scale = 1.0f;

    // The two depth presets of the style file; both reset the scale to 1.0.
    static ModuleStyle DefaultDepth()
    {
        return ModuleStyle{};
    }
    static ModuleStyle FlatDepth()
    {
        ModuleStyle style;
        style.flat = true;
        style.firstLevel = 0.5f;
        style.labelColor = 0.4f;
        style.backgroundColor = 0.15f;
        style.knobTextColor = 0.5f;
        style.fifthLevel = 0.4f;
        return style;
    }
};
