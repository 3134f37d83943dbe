#pragma once

#include <juce_core/juce_core.h>

// True for a name that, looked up in a folder, stays inside it: no "/", no
// "\", not ".." and no absolute form ("~" included). Names that come from a
// patch or a state (a patch's resource folder, a state's entry) must pass it
// before they reach a folder on disk. Pure; any thread.
bool IsPlainFileName(const juce::String& name);
