#pragma once

#include "core/CanvasColor.h"

#include <cstdint>

// How a module's panel sits in the rack: width in rack units, a second field,
// the module's colour (all of red, green and blue 0 means none of its own)
// and the switch mode of the standard panel (0 none, 2 a switch, 3 a lit
// switch with a cable end).
struct PanelAppearance
{
    float width = 2.0f;
    int32_t second = 0;
    CanvasColor colour{0, 0, 0, 255};
    int32_t switchMode = 0;
};
