#pragma once

#include "core/Sprite.h"
#include "framework/ModuleAPI.h"

// Pages light their sprites from the pointer: a scene light (a circle
// sprite, which draws nothing itself) at the pointer's place on the display,
// dragged position included, with intensity and distance 0.25, for every
// sprite the page appends after it.
//
// Threads: the render thread, inside a view's draw.
inline void AddPointerLight(ModuleAPI& api, const MouseState& mouse)
{
    const Sprite::Point at = api.GetDisplayRect().PointerToRelative(mouse, true);
    api.AddCircle(at.x, at.y, 0.25f, 0.25f);
}
