/*
 * Turns a drag on a pad into two parameter values and a trail of recent points. HandleMouse does
 * it all per call, with active marking a running drag.
 */
#include "modules/midi/XYPadControl.h"

#include <algorithm>
#include <cstring>

void XYPadControl::Reset()
{
    x = 0.5f;
    y = 0.5f;
    count = 0;
    active = false;
}

void XYPadControl::HandleMouse(const Sprite& pad, MouseState& mouse, ParameterRecord& xRecord, ParameterRecord& yRecord)
{
    if (mouse.pressed == 0)
        active = false;
    // Where the pointer is now, the drag included: leaving the pad while
    // dragging ends the gesture.
    if (!mouse.DragOver(pad))
    {
        active = false;
        return;
    }
    if (mouse.mute == 0 && mouse.clicked > 0)
        count = 0;
    if (mouse.pressed == 0)
        return;
    // A new drag starts from fresh records, discarding what they held before.
    if (!active)
    {
        count = 0;
        xRecord = ParameterRecord();
        yRecord = ParameterRecord();
    }
    active = true;

    // A full trail drops its oldest point.
    if (count == kTrailPoints)
    {
        std::memmove(trail[0], trail[1], sizeof(trail[0]) * (kTrailPoints - 1));
        --count;
    }
    const Sprite::Point at = pad.PointerToRelative(mouse, true);
    x = at.x;
    // Flipped so that up is larger: 0.2 becomes 0.8. Only the trail and records get clamped
    // values.
    y = 1.0f - at.y;
    const float cx = std::clamp(x, 0.0f, 1.0f);
    const float cy = std::clamp(y, 0.0f, 1.0f);
    trail[count][0] = cx;
    trail[count][1] = cy;
    ++count;

    xRecord.x1 = cx;
    xRecord.x3 = cx;
    yRecord.x1 = cy;
    yRecord.x3 = cy;
    if (active)
        mouse.mute = 1;
}
