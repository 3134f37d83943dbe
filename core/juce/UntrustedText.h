#pragma once

#include <juce_core/juce_core.h>

// A juce::String from NUL-terminated bytes that came from outside (a patch's
// names): their UTF-8 when they are valid UTF-8, else each byte as the
// Latin-1 character of its value, as 8-bit text reads. JUCE's
// String::fromUTF8 trusts its input and writes past the end of its buffer on
// some invalid sequences (a 0xFF byte before continuation bytes). Pure; any
// thread.
juce::String StringFromUntrustedText(const char* text);
