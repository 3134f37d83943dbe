#pragma once

#include <cstdint>

namespace Canvas2
{
// The style every module paints with. The controller fills it at start-up
// from "style.txt"; the defaults below are the built-in look. All greys are
// levels 0..1.
struct Style
{
    uint8_t flags0 = 0; // a further style flag
    uint8_t flat = 0;   // the flat look (no relief layer)
    uint8_t flags2 = 0;
    uint8_t flags3 = 0;
    float firstLevel = 0.65f;
    float labelColor = 0.65f;
    float backgroundColor = 0.2f; // the "brightness" of the style file
    float knobTextColor = 0.63f;
    float bodyColor = 0.3f;
    int32_t font = 1; // font code of the Text draw command
    float scale = 1.0f;
};
}
