#pragma once

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>

class FontCache;

// What one draw command renders into (render thread only): the image and a
// juce::Graphics bound to it, the current region in pixels of that image,
// the frame's scale (the reciprocal of the display scale) and the canvas's
// font cache.
struct DrawTarget
{
    juce::Image& image;
    juce::Graphics& graphics;
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    float scale = 1.0f;
    FontCache* fonts = nullptr;

    // A pixel value as JUCE's rasteriser can take it: list bytes may hold any
    // float, but edge tables work in fixed point, so values are kept within
    // a million pixels and a value that is not a number becomes 0.
    static float Safe(float pixels)
    {
        constexpr float limit = 1.0e6f;
        return std::isfinite(pixels) ? std::clamp(pixels, -limit, limit) : 0.0f;
    }
    // An angle in radians within a few turns (0 when not a number), so that
    // arcs and rotations stay finite and quick to build.
    static float SafeAngle(float radians)
    {
        return std::isfinite(radians) ? std::clamp(radians, -100.0f, 100.0f) : 0.0f;
    }

    // A point of region fractions in image pixels.
    float Px(float fx) const { return Safe(static_cast<float>(x) + fx * static_cast<float>(w)); }
    float Py(float fy) const { return Safe(static_cast<float>(y) + fy * static_cast<float>(h)); }
    float Pw(float fw) const { return Safe(fw * static_cast<float>(w)); }
    float Ph(float fh) const { return Safe(fh * static_cast<float>(h)); }
    float MinSide() const { return static_cast<float>(std::min(w, h)); }
};
