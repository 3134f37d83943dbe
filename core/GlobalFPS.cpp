/*
 * Constant initialisation makes 60 readable before other static constructors run.
 */
#include "core/GlobalFPS.h"

std::atomic<int32_t> globalFPS{60};
