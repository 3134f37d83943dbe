#pragma once

#include <juce_core/juce_core.h>

// Unpacks a zip archive into folder, replacing files of the same names.
// Refused as a whole, before anything is written: an archive that cannot be
// read, an entry whose name would leave folder (absolute, "..", drive
// letters) or is not clean UTF-8 text (names are checked as the archive's
// bytes, before any juce::File is made of them), a symbolic-link entry, and
// archives that unpack to more than maxBytes. The bytes are counted as they
// are inflated, whatever sizes the archive declares: every entry is inflated
// once without writing to count them, and the writing pass stops an entry at
// the cap too. Entries are never written through a symbolic link already
// inside folder. Returns "" on success, else the reason. Any thread.
juce::String UnpackZip(const juce::File& zip, const juce::File& folder, juce::int64 maxBytes);
