/*
 * Turns the mouse state into parameter changes for knobs, a slider and a switch. A call returns
 * early when the mouse is muted or off the sprite; otherwise it reads the press, click, hold and
 * drag fields and writes the value. Drag starts and hold counts stay in thread-local memory
 * between calls. The widgets also write to the mouse state, clearing justPressed and, in the
 * parameter knob, setting mute, so the order of calls decides which widget sees an event.
 */
#include "framework/ModuleAPI.h"

#include "core/GlobalFPS.h"

#include <algorithm>
#include <cmath>

namespace
{
// What the widgets remember between frames, one set per drawing thread.
struct KnobMemory
{
    double dragStart = 0.0;
    int32_t held = 0;
};
struct SteppedKnobMemory
{
    double dragStart = 0.0;
    double wheel = 0.0;
};
struct SwitchMemory
{
    int32_t held = 0;
    bool lastDown = false;
};

// Shared by all knobs drawn on the thread, not kept per parameter: a knob the mouse is not over
// returns before it touches this.
thread_local KnobMemory knobMemory;
thread_local SteppedKnobMemory steppedMemory;
thread_local SwitchMemory switchMemory;

constexpr int32_t kHoldFrames = 30;

float PixelsPerCentimetre(ModuleAPI& api)
{
    int width = 0, height = 0;
    float dpi = 80.0f;
    api.GetWindowSize(width, height, dpi);
    // Negated so that a NaN falls back to 80 along with zero and negative values; DragValue
    // divides by the result.
    if (!(dpi > 0.0f))
        dpi = 80.0f;
    return static_cast<float>(static_cast<double>(dpi) / 2.54);
}

bool LeftDrag(const MouseState& m)
{
    return m.dragging != 0 && m.rightButton == 0;
}

bool Click(const MouseState& m)
{
    return m.mute == 0 && m.clicked > 0;
}

bool AtDisconnectThreshold(const MouseState& m)
{
    // The floor of 2 keeps a frame rate of 0 from making every click a long hold.
    return m.timeHeld >= std::max<int32_t>(2, globalFPS.load(std::memory_order_relaxed));
}

double Clamp01(double v)
{
    // NaN fails both tests and gives 0.
    return v > 1.0 ? 1.0 : (v >= 0.0 ? v : 0.0);
}

double DragValue(double start, const MouseState& m, float pixelsPerCm)
{
    // Ten centimetres of travel cover the whole range. At 80 dpi a centimetre is about 31.5
    // pixels, so a start of 0.5 with dx 63 gives about 0.7.
    return start + m.dx / pixelsPerCm / 10.0 - m.dy / pixelsPerCm / 10.0;
}
} // namespace

bool ModuleAPI::Knob(const Sprite& parent, int i, ParameterRecord& record, MouseState& mouse)
{
    if (mouse.mute)
        return false;
    const float pixelsPerCm = PixelsPerCentimetre(*this);
    if (!mouse.Over(parent))
        return false;
    SetFocusParameter(i);

    bool changed = false;
    KnobMemory& memory = knobMemory;
    if (mouse.pressed && !LeftDrag(mouse))
    {
        // On the thirtieth counted call the drag start is taken afresh and a change is reported,
        // though the record keeps its value.
        if (++memory.held >= kHoldFrames)
        {
            memory.held = 0;
            memory.dragStart = record.x1;
            changed = true;
        }
    }
    else
    {
        memory.held = 0;
    }
    if (mouse.justPressed)
    {
        mouse.justPressed = 0;
        memory.dragStart = record.x1;
    }

    if (Click(mouse) && record.kind != 0)
    {
        SetFocusParameter(i);
        mouse.mute = 1;
    }
    else if (AtDisconnectThreshold(mouse))
    {
        Disconnect(PluginHostID(0), i, 0);
    }
    else if (LeftDrag(mouse) && !mouse.dragRelease)
    {
        // Worked out from the remembered start each time, so clamping does not build up over a
        // drag.
        record.SetValue(Clamp01(DragValue(memory.dragStart, mouse, pixelsPerCm)));
        changed = true;
    }
    if (changed)
        SetFocusParameter(i);
    return changed;
}

bool ModuleAPI::Knob(const Sprite& parent, int n, float& value, bool, MouseState& mouse)
{
    if (mouse.mute || !mouse.Over(parent))
        return false;
    // Fewer than two positions would divide by zero: such a knob has two.
    const double steps = static_cast<double>(std::max(n, 2) - 1);
    const float pixelsPerCm = PixelsPerCentimetre(*this);
    SteppedKnobMemory& memory = steppedMemory;
    bool changed = false;

    if (mouse.justPressed)
    {
        mouse.justPressed = 0;
        memory.dragStart = value;
    }
    if (Click(mouse))
    {
        // With n = 5 a step is 0.25: 0.8 goes to 1.05 and is held at 1, while 1.0 goes to 1.25,
        // past the limit of 1.125, and wraps to 0.
        double v = value + 1.0 / steps;
        if (v > 1.0 + 0.5 / steps)
            v = 0.0;
        else if (v > 1.0)
            v = 1.0;
        value = static_cast<float>(v);
        changed = true;
    }
    if (mouse.wy != 0.0f)
    {
        // No wheel movement last time means a new scroll, which starts from the current value.
        if (mouse.lastwy == 0.0f)
            memory.wheel = value;
        memory.wheel += mouse.wy;
        value = static_cast<float>(Clamp01(memory.wheel));
        changed = true;
    }
    if (LeftDrag(mouse))
    {
        const double v = DragValue(memory.dragStart, mouse, pixelsPerCm);
        // Snaps to the nearest position: with n = 5, 0.6 becomes round(2.4) / 4 = 0.5.
        value = static_cast<float>(Clamp01(std::round(v * steps) / steps));
        changed = true;
    }
    return changed;
}

bool ModuleAPI::Slider(const Sprite& slide, const Sprite&, int i, ParameterRecord& record, MouseState& mouse)
{
    if (mouse.mute)
        return false;
    // The stretched sprite only widens the hit area; values are measured on the unstretched one,
    // and Clamp01 takes care of the overhang.
    if (!mouse.Over(slide.ScaleY(1.35f)))
        return false;
    SetFocusParameter(i);
    if (mouse.justPressed)
        mouse.justPressed = 0;
    if (Click(mouse))
        record.SetValue(Clamp01(1.0 - slide.RelativeY(static_cast<float>(mouse.my))));
    if (AtDisconnectThreshold(mouse))
    {
        Disconnect(PluginHostID(0), i, 0);
        return false;
    }
    if (LeftDrag(mouse) && !mouse.dragRelease)
    {
        record.SetValue(Clamp01(1.0 - slide.RelativeY(static_cast<float>(mouse.my + mouse.dy))));
        return true;
    }
    return false;
}

bool ModuleAPI::Switch(const Sprite& parent, int i, ParameterRecord& record, MouseState& mouse)
{
    if (mouse.mute)
        return false;
    SwitchMemory& memory = switchMemory;
    if (!mouse.Over(parent))
    {
        const bool result = memory.lastDown;
        memory.lastDown = false;
        return result;
    }
    const bool down = mouse.pressed != 0;
    if (mouse.pressed && !LeftDrag(mouse))
    {
        if (++memory.held >= kHoldFrames)
        {
            memory.held = 0;
            SetFocusParameter(i);
        }
    }
    else
    {
        memory.held = 0;
    }
    if (mouse.justPressed)
        mouse.justPressed = 0;

    bool changed = false;
    if (Click(mouse))
    {
        // Exactly 0.5 counts as off and switches to 1.
        record.SetValue(record.x1 > 0.5f ? 0.0 : 1.0);
        SetFocusParameter(i);
        changed = true;
    }
    else if (AtDisconnectThreshold(mouse))
    {
        Disconnect(PluginHostID(0), i, 0);
    }
    else if (LeftDrag(mouse) && !mouse.dragRelease)
    {
        SetFocusParameter(i);
        // Stored before the early return, so the next call can still tell a press or release from
        // no change.
        memory.lastDown = down;
        return true;
    }
    const bool result = changed || memory.lastDown != down;
    if (changed)
        SetFocusParameter(i);
    memory.lastDown = down;
    return result;
}
