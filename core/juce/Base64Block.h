#pragma once

#include <juce_core/juce_core.h>

// Decodes text in the form juce::MemoryBlock::toBase64Encoding writes ("<byte
// count>.<characters>") when it comes from outside (a patch, a settings
// file). JUCE's own decoder sizes its block from the count before it reads a
// character, so a count of -1 or 2000000000 asks for gigabytes; here the
// count must be a plain number of at most nine digits that the characters
// can fill. Returns false, leaving out empty, for any other text. Any thread.
bool DecodeBase64Block(const juce::String& text, juce::MemoryBlock& out);
