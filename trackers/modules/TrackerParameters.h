#pragma once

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
