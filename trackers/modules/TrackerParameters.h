#pragma once

#include "core/Sprite.h"
#include "framework/PanelAppearance.h"

class OndrelModule;
class Texture;

// The controls that the guitar tracker and the base tracker draw alike in the
// rack's parameter views: parameter 0 as "?", INPUT GAIN ("%ddB" of value x
// 20), GATE, NOISE FLOOR ("%ddB" of value x 20 - 90, -99 below -98) and the
// button of parameter 9; and their shared panel look (width 2, grey 0.3).
// Render thread, under the host's lock.
void DrawTrackerParameter(OndrelModule& module, int i, Texture* texture, bool selected);
PanelAppearance TrackerPanelAppearance();

// Input level on the trackers' meters: 0 at -60 dB, 1 at 0 dB.
float InputMeter(float rms);
// The INPUT GAIN knob (parameter 2, value x 20 dB) in rect (fractions of the
// panel) showing the input meter of rms, drawn red while rms is above -6 dB;
// a change goes to the API's input gain.
void DrawInputGainKnob(OndrelModule& module, const Sprite& panel, MouseState& mouse, const float* rect, float rms);
