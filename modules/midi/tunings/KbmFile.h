#pragma once

#include "modules/midi/tunings/KeyboardMapping.h"

#include <istream>
#include <string>

namespace Tunings
{

// Readers of Scala keyboard-map text (".kbm"). Each returns a whole record or
// throws TuningError with a fixed message; no state is kept between calls.

// The file at path, read as text (Windows line ends read like plain ones);
// the mapping's name is the path. Files above kMaxTuningTextBytes and files
// that cannot be opened are refused.
KeyboardMapping ReadKbmFile(const std::string& path);

// The seven fields and the key pattern from a stream, in file order. Field
// lines hold only blanks, digits and "." (or are exactly "x", read as -1);
// lines after the last expected key are ignored unchecked. A map size above
// kMaxScaleSteps and integers beyond 32 bits are refused.
KeyboardMapping ParseKbmText(std::istream& input);

// Map size 0, keys 0 to 127, middle note and tuning note 60 at
// 261.62556530059874 Hz, octave degree 0, with its built-in raw text.
KeyboardMapping DefaultKeyboardMapping();

} // namespace Tunings
