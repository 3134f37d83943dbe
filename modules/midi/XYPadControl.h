#pragma once

#include "core/Modulator.h"
#include "core/Sprite.h"

class OndrelModule;

// The pointer side of a square XY pad: while the button is held on the pad
// the control follows the pointer, keeps the last 256 points of the path
// (clamped to 0..1, y growing upwards) and writes the clamped position into
// two records as plain values. The XY pad module and the soundstage's pad use
// it.
//
// Threads: the render thread, inside its owner's paint pass.
class XYPadControl
{
public:
    static constexpr int kTrailPoints = 256;

    explicit XYPadControl(OndrelModule& owner) : owner(owner) {}

    // One frame of pointer input over pad: a press starts a new path and
    // turns both records into fresh plain records; leaving the pad or
    // releasing the button makes the control inactive. Mutes the pointer
    // for later widgets while active.
    void HandleMouse(const Sprite& pad, MouseState& mouse, ParameterRecord& xRecord, ParameterRecord& yRecord);
    // Back to the centre, with no path and inactive.
    void Reset();

    OndrelModule& owner;
    bool active = false;
    float trail[kTrailPoints][2] = {}; // oldest first
    float x = 0.5f;                    // last pointer position, not clamped
    float y = 0.5f;
    int32_t count = 0;
};
