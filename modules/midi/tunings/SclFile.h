#pragma once

#include "modules/midi/tunings/Scale.h"
#include "modules/midi/tunings/Tone.h"

#include <cstdint>
#include <istream>
#include <string>

namespace Tunings
{

// Readers of Scala scale text (".scl"). Each returns a whole record or throws
// TuningError with a fixed message; nothing is kept between calls, so any
// thread may call them (the tuning modules do so off the audio thread).

// The file at path, read as text (Windows line ends read like plain ones);
// the scale is named after the path. Files above kMaxTuningTextBytes and
// files that cannot be opened are refused.
Scale ReadSclFile(const std::string& path);

// The scale text of a stream, named "empty scale". Comment lines ("!" first)
// are skipped everywhere, blank lines between steps too; lines after the
// declared number of steps are ignored whatever they hold.
Scale ParseSclText(std::istream& input);

// One step line: cents when the line holds a "." anywhere, otherwise a ratio
// "n/d" or a whole number "n" of positive 64-bit integers.
Tone ParseTone(const std::string& line, int32_t lineNumber);

// 12-tone equal temperament, parsed from its built-in text, named
// "Scale from patch".
Scale DefaultScale();

} // namespace Tunings
