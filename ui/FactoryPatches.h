#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

// The factory patches built into the program: a zip archive of the folders
// "Factory/Guitars/", "Factory/Keys/" and "Factory/Synths/" holding ".patch"
// files (the file ui/resources/FactoryPatches.zip, built in as bytes).
const unsigned char* GetFactoryPatchArchive(size_t& size);

// Unpacks the factory patches into the patches folder, replacing files of
// the same names. False when the archive could not be read or a file not
// written. Any thread.
bool ExtractFactoryPatches(const juce::File& patchesFolder);
