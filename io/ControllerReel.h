#pragma once

#include <string>
#include <vector>

// The options of the controller reels of the MIDI device and MIDI control
// modules: one reel per row picks the row's controller, option 0 freeing the
// row for learning, and one its mode.
namespace ControllerReel
{
constexpr int kControllerOptions = 128;
// "LEARN CC" for 0 (and any number outside 1..127), "CC 001".."CC 127".
std::string ControllerName(int cc);
// " - ", "INVERT", "LATCH": the plain, inverted and latched modes 0..2.
std::vector<std::string> ModeNames();
} // namespace ControllerReel
