#pragma once

#include "framework/OndrelModule.h"

// A scroll position in items driven by the pointer, with inertia and snapping
// to whole items: the reel of a panel selector, a column of a list view and
// the rack. The owner keeps it by value and calls Drag (or DragHorizontal)
// once per frame with the frame's MouseState; a drag moves the position with
// the pointer, a release lets it glide on and come to rest on a whole item
// (with snap), and each new resting place is offered once through Yield.
// Position p shows item i at row i + p.
//
// Threads: the render thread that draws its owner; no locks.
class OndrelModule::Scroller
{
public:
    void SetLimits(double lowLimit, double highLimit);
    // Starts a glide at the speed (pixels per frame); the sprite is not used.
    void Scroll(double glideSpeed, const Sprite& sprite);
    // Jumps there and stops; the position counts as already yielded.
    void SetPosition(double p);
    double GetPosition() const { return position; }
    bool IsActive() const { return active; }
    bool JustMoved() const { return moving; }

    // One frame of vertical motion over the sprite: the left (or the right)
    // button drags, a press stops a glide, the wheel (when enabled) scrolls,
    // a click steps back one item (nudgeUponClick). Clears the mouse's
    // justPressed when it takes a press. Returns the position.
    double Drag(MouseState& mouse, bool leftButton, const Sprite& sprite, bool scrollWheel);
    // The same across: x for y, the width for the height; the horizontal
    // wheel always scrolls.
    double DragHorizontal(MouseState& mouse, bool leftButton, const Sprite& sprite);
    // A settled new position, rounded, once: true and result set; else false.
    bool Yield(int& result);

    bool active = false;   // from a press, wheel turn or Scroll until the position rests
    bool moving = false;   // the position changed in the last Drag call
    bool hasYield = false; // a settled new position waits to be taken
    double lastYield = 0.0;
    double position = 0.0; // in items
    double speed = 0.0;    // pixels per frame of the glide
    double low = -10.0, high = 10.0;
    int32_t numVisibleItems = 1; // items that fill the sprite's height (or width)
    bool snap = true;
    bool nudgeUponClick = true;

private:
    // Drag along one axis: delta the frame's change of the drag distance,
    // along whether the drag runs mainly along the axis, length the sprite's
    // extent on it, wheel the wheel movement that scrolls (0 for none).
    double Move(MouseState& mouse, bool leftButton, const Sprite& sprite, bool along, int32_t delta, float length,
                float wheel);
    void Clamp();
};
