#pragma once

#include <juce_core/juce_core.h>

#include <string>

// True for a name that, looked up in a folder, stays inside it: no "/", no
// "\", not ".." and no absolute form ("~" included). Names that come from a
// patch or a state (a patch's resource folder, a state's entry) must pass it
// before they reach a folder on disk. Pure; any thread.
bool IsPlainFileName(const juce::String& name);

// True for a state text written in the form of a resource entry name: 4 to 99
// characters ending in ".bin". Whether it may be looked up is IsPlainEntryName.
bool NamesBinEntry(const std::string& text);

// True for a ".bin" entry name (NamesBinEntry) that is one plain name of the
// patch's folder (IsPlainFileName): the only entry names a saved state may
// have read. Pure; any thread.
bool IsPlainEntryName(const std::string& text);
