#pragma once

#include "instruments/samplers/SfzBank.h"

#include <cstddef>

// Reads the subset of SFZ text the samplers understand: "//" comments,
// "<group>" and "<region>" headers (any other header is ignored) and twelve
// opcodes: group_label, default_path, sample, pitch_keycenter, offset, end,
// lokey, hikey, lovel, hivel, loop_start, loop_end. A value that starts
// with a digit or "-" ends with its digits, one that starts with "." is a
// number unless its dots lead into a path ("../x.wav"), any other runs to the
// next key. Backslashes in values become slashes; numbers are read as the C
// library reads integers and saturate at the 32-bit range. Appends the text's groups to the bank, then
// gives every region of the whole bank its defaults: an empty sample becomes
// the text's final default path, a key or velocity range with both bounds 0
// becomes 0..127. Text that is not SFZ adds nothing; nothing is reported and
// no input makes it read outside the text. Always true. Pure; any thread.
bool ParseSFZText(const char* text, size_t length, SFZBank& bank);
bool ParseSFZText(const juce::String& text, SFZBank& bank);
