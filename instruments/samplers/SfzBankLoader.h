#pragma once

#include "instruments/samplers/SfzBank.h"

// Appends the groups of an SFZ bank. The six built-in paths
// ("/Corvane/Cello.sfz", "/Corvane/Sax.sfz", "/Corvane/Brass.sfz",
// "/Corvane/Bassoon.sfz", "/Corvane/Flute.sfz", "/Corvane/Clarinet.sfz",
// matched exactly) select texts built into the program; any other path is
// read as a file (relative paths against the working folder). An empty path,
// a folder or an unreadable file adds nothing. Always true. Any thread.
bool LoadSFZBank(const juce::String& path, SFZBank& bank);

// The built-in text of one of the six paths, or empty.
juce::String GetBuiltInSfzText(const juce::String& path);
