#pragma once

#include "core/Sprite.h"

namespace testsupport
{
// A plain sprite at x, y of size w x h (kind 0, no texture, colour 0).
inline Sprite Rect(float x, float y, float w, float h)
{
    Sprite s;
    s.xx = x;
    s.yy = y;
    s.ww = w;
    s.hh = h;
    return s;
}
} // namespace testsupport
