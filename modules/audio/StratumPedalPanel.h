#pragma once

#include "framework/OndrelModule.h"

#include <string>

// What the Stratum AMP pedals (Swell, Whammy) share of their panels: the base
// panel with the family's title on the header texture. Render thread.
void BuildStratumPedalPanel(OndrelModule& module, const std::string& displayName);
