#pragma once

// The signal block needs no JUCE: it lives with the foundation.
#include "core/SignalBlock.h"
