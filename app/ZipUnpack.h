#pragma once

#include <juce_core/juce_core.h>

// Unpacks a zip archive into folder, replacing files of the same names.
// Refused as a whole, before anything is written: an archive that cannot be
// read, an entry whose name would leave folder (absolute, "..", drive
// letters), a symbolic-link entry, and archives whose entries together
// declare more than maxBytes. Entries are never written through a symbolic
// link already inside folder. Returns "" on success, else the reason.
// Any thread.
juce::String UnpackZip(const juce::File& zip, const juce::File& folder, juce::int64 maxBytes);
