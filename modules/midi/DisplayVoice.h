#pragma once

#include "core/OndrelFrame.h"

// The voice a modulation panel shows its curves for: the one whose newest
// amplitude is largest (amplitudes below 1.0 count as 1.0, the earlier voice
// wins ties), or a fresh empty voice when the frame has none.
FrameVoice PickDisplayVoice(const OndrelFrame& frame);
