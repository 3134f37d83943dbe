#pragma once

#include "render/DrawTarget.h"

#include <cstdint>

// The Text draw command: a text set in a box of region fractions at 0.8 of
// the box height, shrunk to 0.9 and 0.8 of that when too wide, else set at
// half height on one or two lines (a trailing number such as the 12 of
// "CHANNEL 12" goes on a line of its own); a box more than three times as tall
// as wide is set vertically, reading upwards. The colour is the current one of
// the target's graphics. Draws nothing without a font cache. Render thread only.
void DrawTextCommand(const DrawTarget& t, float x, float y, float w, float h, uint8_t maxLines, uint8_t font,
                     const char* utf8);
