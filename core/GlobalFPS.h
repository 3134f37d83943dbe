#pragma once

#include <atomic>
#include <cstdint>

// The user interface's current frame rate in frames per second: 60 until the
// renderer has measured one, never below 1. The render thread writes it every
// frame; widgets read it for their press-and-hold time.
extern std::atomic<int32_t> globalFPS;
