#pragma once

#include "instruments/samplers/SfzBank.h"

// The text of a bank in the form the built-in banks are kept in, with LF line
// ends: per group two line breaks, "<group> // label", "group_label=label",
// for a group with regions "default_path = <folder>/" (the parent folder of
// its first region's sample, or GarageBand's sampler folder for samples
// inside its instrument library), then one block per region: "<region>",
// "sample = <path relative to the folder>" when the sample is not the folder
// itself, key centre, key and velocity ranges, offset and end. Loop points,
// gain and flag are not written. Pure; any thread.
juce::String MakeSFZText(const SFZBank& bank);

// Writes MakeSFZText to the file with CR LF line ends (UTF-8, no byte-order
// mark) through a temporary file that then replaces it, so a failed write
// leaves an old file as it was. Nothing is reported. Not the audio thread.
void WriteSFZText(const SFZBank& bank, const juce::File& target);
