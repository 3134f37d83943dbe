#pragma once

#include "core/Canvas2.h"

class Texture;

// The face the audio utility modules draw for a parameter they give no
// control of its own: a knob titled "..." without a value text or steps,
// showing value (0..1). Render thread, like DrawParameter.
void DrawPlaceholderKnob(Texture& texture, double value, bool showValue, const Canvas2::Style& style);
