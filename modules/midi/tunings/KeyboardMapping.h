#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Tunings
{

// The built-in mapping as keyboard-map text: the seven fields, the frequency
// as a C-locale stream writes it with six significant digits.
inline constexpr const char* kDefaultKeyboardMappingText = "! Default KBM file\n0\n0\n127\n60\n60\n261.626\n0\n";

// A parsed keyboard-map file: which keys play which scale degree and which
// key sounds at which frequency. The defaults are the built-in mapping (every
// key plays the next step, middle C at its equal-tempered frequency).
// Copied by value.
struct KeyboardMapping
{
    int32_t mapSize = 0;                         // length of the key pattern; 0 = every key the next step
    int32_t firstMidiNote = 0;                   // kept as read; the tables do not use it
    int32_t lastMidiNote = 127;                  // kept as read; the tables do not use it
    int32_t middleNote = 60;                     // the key that plays the scale's root
    int32_t tuningConstantNote = 60;             // the key whose frequency is fixed
    double tuningFrequency = 261.62556530059874; // Hz of that key
    int32_t octaveDegree = 0;                    // degree that counts as the octave; 0 = the last step
    std::vector<int32_t> keys;                   // degree per pattern position, -1 = key not mapped
    std::string rawText = kDefaultKeyboardMappingText;
    std::string name; // file path when read from a file
};

} // namespace Tunings
