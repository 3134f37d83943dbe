#pragma once

#include "engine/OndrelPlayer.h"
#include "ui/Layouter.h"
#include "ui/ModulesView.h"

// What one frame of the modules view works with.
struct ModulesView::Frame
{
    Frame(const Sprite& r, MouseState& m, const KeyState& k) : region(r), mouse(m), keys(k) {}

    const Sprite& region;
    MouseState& mouse;
    const KeyState& keys;
    RouteNode tree;          // a copy of the chain tree for this frame
    Layouter::HostMap hosts; // module id -> host entry
    float displayHeight = 0.0f;
    int32_t rows = 1;
    bool gap = true;
    float top = 0.0f; // height of the patch-settings strip
    Sprite row;       // row 0, shifted and as wide as the content
    Sprite reference; // row 0 unshifted: the unit of cable points
    float lightX = 0.5f;
};
