#pragma once

// The sox command that writes a bowed-string-like test tone: a sawtooth on
// the note (sox's note names, "A3") with a 5.5 Hz vibrato of +-15 cents (a
// chain of pitch bends), normalised to -10 dBFS, mono. target is what sox
// writes to, with its format options in front ("-b 16 \"x.wav\"",
// "-t raw -e floating-point -b 32 \"x.raw\"").
#include <string>

namespace tonvik::test
{
inline std::string SoxBowedToneCommand(const std::string& note, double seconds, int rate, const std::string& target)
{
    constexpr double kVibratoHz = 5.5;
    constexpr int kCents = 15;
    const double half = 0.5 / kVibratoHz;
    // Up to the top first (a quarter period), then from top to bottom and back.
    std::string bends = ".0," + std::to_string(kCents) + "," + std::to_string(half / 2.0);
    for (int i = 0; (i + 0.5) * half < seconds + 0.2; ++i)
        bends += " .0," + std::to_string(i % 2 == 0 ? -2 * kCents : 2 * kCents) + "," + std::to_string(half);
    const std::string length = std::to_string(seconds);
    return "sox -n -r " + std::to_string(rate) + " -c 1 " + target + " synth " + std::to_string(seconds + 0.3) +
           " sawtooth " + note + " gain -n -10 bend " + bends + " trim 0 " + length + " 2>/dev/null";
}
} // namespace tonvik::test
