/*
 * Turns pointer drags, wheel steps and glides into a fractional list position and reports the item
 * it comes to rest on. Drag and DragHorizontal each run Move with the values of their own axis,
 * and Move updates position, speed and active. Once the position settles, Move sets hasYield, and
 * Yield hands out the rounded result a single time.
 */
#include "framework/Scroller.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

void OndrelModule::Scroller::SetLimits(double lowLimit, double highLimit)
{
    low = lowLimit;
    high = highLimit;
}

void OndrelModule::Scroller::Scroll(double glideSpeed, const Sprite&)
{
    speed = glideSpeed;
    active = true;
}

void OndrelModule::Scroller::SetPosition(double p)
{
    position = p;
    // Recorded as already reported, so settling here again yields nothing.
    lastYield = p;
    speed = 0.0;
}

bool OndrelModule::Scroller::Yield(int& result)
{
    if (!hasYield)
        return false;
    hasYield = false;
    result = static_cast<int>(std::round(position));
    return true;
}

void OndrelModule::Scroller::Clamp()
{
    position = std::clamp(position, low - 0.02, high + 0.02);
}

double OndrelModule::Scroller::Drag(MouseState& mouse, bool leftButton, const Sprite& sprite, bool scrollWheel)
{
    // Drags mainly along the other axis are left out; equal distances count for neither.
    const bool along = std::abs(mouse.dx) < std::abs(mouse.dy);
    return Move(mouse, leftButton, sprite, along, mouse.ddy, sprite.hh, scrollWheel ? mouse.wy : 0.0f);
}

double OndrelModule::Scroller::DragHorizontal(MouseState& mouse, bool leftButton, const Sprite& sprite)
{
    const bool along = std::abs(mouse.dx) > std::abs(mouse.dy);
    return Move(mouse, leftButton, sprite, along, mouse.ddx, sprite.ww, mouse.wx);
}

double OndrelModule::Scroller::Move(MouseState& mouse, bool leftButton, const Sprite& sprite, bool along, int32_t delta,
                                    float length, float wheel)
{
    const double old = position;
    const bool over = mouse.Over(sprite);
    const bool withButton = leftButton ? mouse.rightButton == 0 : mouse.rightButton != 0;
    const bool buttonDrag = mouse.dragging != 0 && withButton;
    const bool dragAlong = over && buttonDrag && along;
    // Items per pixel: with 5 visible items over 100 pixels, a 10 pixel drag moves 0.5 items.
    const double perPixel = length != 0.0f ? static_cast<double>(numVisibleItems) / static_cast<double>(length) : 0.0;

    // A steady drag of 10 pixels per call drives speed towards 20; afterwards it loses a tenth per
    // call.
    speed = dragAlong ? speed * 0.5 + delta : speed * 0.9;

    if (over && (mouse.justPressed != 0 || wheel != 0.0f))
    {
        mouse.justPressed = 0;
        if (active)
            speed = 0.0; // a press stops a glide
        else
            active = true;
    }

    if (active)
    {
        if (mouse.dragRelease != 0)
        {
            if (over)
            {
                position += delta * perPixel;
                Clamp();
            }
        }
        else if (wheel != 0.0f)
        {
            position += wheel;
            Clamp();
        }
        else if (dragAlong)
        {
            position += delta * perPixel;
            Clamp();
        }
        else
        {
            const double d = speed * perPixel;
            if (std::abs(d) > (snap ? 0.15 : 0.05))
                position += d;
            Clamp();
            // Pulls 30% towards the item the glide is heading for: at 3.4 with d 0.1, round(3.6)
            // is 4 and the position becomes 3.58.
            if (snap && std::abs(d) < 0.167)
                position = position * 0.7 + std::round(position + 2.0 * d) * 0.3;
        }
    }

    if (nudgeUponClick && over && mouse.mute == 0 && mouse.clicked > 0 && !buttonDrag)
    {
        // Clicks step backwards and wrap: with limits 0 to 4, 3 goes to 2 and 0 goes to 4.
        double next = std::round(position) - 1.0;
        if (next < low)
            next = high;
        active = false;
        speed = 0.0;
        if (position != next)
        {
            position = next;
            lastYield = next;
            hasYield = true;
        }
    }

    if (active && mouse.pressed == 0 && std::abs(position - std::round(position)) < 0.001)
    {
        active = false;
        speed = 0.0;
        position = std::round(position);
        // A press that ends on the item reported last yields nothing.
        if (position != lastYield)
        {
            lastYield = position;
            hasYield = true;
        }
    }

    moving = position != old;
    return position;
}
