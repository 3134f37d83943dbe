#pragma once

// The widget painters (knobs, dials, buttons, toggles, panels, headers) are
// static operations of DrawList; they draw one widget into the three layers
// of a texture, given in the order layer 1 (relief), layer 0 (colour),
// layer 2 (level). Their definitions live in core/WidgetPainters.cpp.

#include "core/Canvas2.h"
#include "core/DrawList.h"

// The metronome glyph of the icon push button ('S'), as SVG path data.
extern const char* const kMetronomeGlyphPath;
