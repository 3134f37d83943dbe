#pragma once

class ModuleAPI;
struct Sprite;

// The name under which a module library hands its module to the host. It has
// no data; every module is an OndrelModule. Its static drawing helpers are
// offered to module libraries beside the module's own (framework/PrismDisplay.cpp).
class VelmarModule
{
public:
    // A thin wedge from the right edge of parent that narrows into a short
    // cross-bar just behind (cx, cy): four points written into buffer (8
    // floats), drawn as one line of the thickness through api in its current
    // colour. Coordinates are fractions of parent; angle a in turns.
    static void DrawArrowBlob(ModuleAPI& api, const Sprite& parent, float cx, float cy, float r, float a, float* buffer,
                              float thickness);
    // n points on the circle of radius r around (cx, cy) at the angles
    // a + i / (n - 1) turns, written into buffer (2n floats) and drawn as one
    // line. Nothing for n < 2.
    static void DrawLineBlob(ModuleAPI& api, const Sprite& parent, float cx, float cy, float r, float a, float* buffer,
                             int n, float thickness);
};
