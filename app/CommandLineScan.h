#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <ostream>

// Runs one plug-in scan for the command line: the argument is "clean", a
// folder's full path, or "" for the default folders. Returns when the scan
// has finished; prints its progress on the stream.
using PluginScanRunner = std::function<void(const juce::String& argument, std::ostream& out)>;

// The standalone program's command line (program path excluded): "scan" with
// an optional folder, "clean", or anything else for the usage text. False
// only for an empty list (the program then opens its window); otherwise the
// scan, clean or usage has run and the program is expected to quit.
// Comparisons are case-sensitive. Message thread, before any window exists.
bool ScanPluginsFromCommandLine(const juce::StringArray& parameters, const PluginScanRunner& runScan,
                                std::ostream& out);

// The runner the program uses until the plug-in scanner is part of it:
// "clean" removes the plug-in scan results (the "Plugins" folder of the user
// data folder); a scan reports that no scanner is built in.
void RunPluginScanWithoutScanner(const juce::String& argument, std::ostream& out);
