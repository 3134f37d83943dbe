#pragma once

#include "render/DrawTarget.h"

#include <cstdint>

// Executes the draw command whose code byte has just been read from bytes
// (size bytes in all): offset points at its first argument byte and is moved
// past its arguments. Region (code 1) belongs to the players, not here. Codes
// without a command (0, 2, 3, 4, 127 and above, and the gaps of 5..126) read
// nothing and draw nothing. Returns false, drawing nothing, when the
// command's arguments (counts, texts, point or cell lists included) would run
// past the end of the list: the player then stops. Render thread only.
bool ExecuteDrawCommand(uint8_t code, const uint8_t* bytes, int32_t size, int32_t& offset, const DrawTarget& target);

// The argument bytes that ExecuteDrawCommand reads for the command whose code
// byte has just been read (offset at its first argument byte), without drawing
// anything; -1 when they would run past the end of the list.
int64_t DrawCommandArgumentBytes(uint8_t code, const uint8_t* bytes, int32_t size, int32_t offset);

// The knob pointer of radius rho at angle (radians) about (cx, cy), closed.
juce::Path KnobPointerPath(float cx, float cy, float rho, float angle);
