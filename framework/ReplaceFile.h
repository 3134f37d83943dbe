#pragma once

#include <juce_core/juce_core.h>

// Writes a whole file through a temporary file in the same folder that then
// replaces the target, so a failed write leaves the old file as it was.
// False when writing or replacing failed, or a folder has the target's name.
bool ReplaceFileWithBytes(const juce::File& target, const void* bytes, size_t size);

// The same for a text written as UTF-8 without a byte-order mark, every line
// end written as "\r\n".
bool ReplaceFileWithText(const juce::File& target, const juce::String& text);
