#pragma once

#include <juce_core/juce_core.h>

#include <ostream>

// The whole in-process plug-in scan of the scanning child (or of the command
// line): argument "clean" deletes the scan results; a folder path (or "" for
// the default folders) screens for plug-in files and opens every one that has
// no status file yet, printing progress on out. An entry that still has no
// status file after its attempt (a read-only folder, an own product) is not
// offered again in the same run. Returns false when the clean or the
// screening could not run (the reason is printed). Message thread.
bool RunPluginScan(const juce::String& argument, std::ostream& out);
