#pragma once

#include "modules/midi/tunings/Tone.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Tunings
{

// A parsed scale file: the steps above the root in file order; the last step
// is the period (normally the octave 2/1). Copied by value by its users.
struct Scale
{
    std::string name = "empty scale";
    std::string description;
    std::string rawText; // every source line as read, each followed by a newline
    int32_t count = 0;   // step count declared by the source
    std::vector<Tone> tones;
};

} // namespace Tunings
