/*
 * Draws one fixed knob face with the texture's knob routine, narrowing the value to float.
 */
#include "modules/audio/PlaceholderKnob.h"

#include "core/Texture.h"

void DrawPlaceholderKnob(Texture& texture, double value, bool showValue, const Canvas2::Style& style)
{
    texture.DrawKnob(static_cast<float>(value), 0, showValue, style, "...", "");
}
