#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <ostream>

// Runs one plug-in scan for the command line: the argument is "clean", a
// folder's full path, or "" for the default folders. Returns when the scan
// has finished, printing its progress on the stream; false when the scan or
// clean could not run at all (the runner has then printed why).
using PluginScanRunner = std::function<bool(const juce::String& argument, std::ostream& out)>;

// The standalone program's command line (program path excluded): "scan" with
// an optional folder, "clean", or anything else for the usage text. False
// only for an empty list (the program then opens its window); otherwise the
// scan, clean or usage has run and the program is expected to quit with
// exitStatus: 0 when the command ran or the usage was printed, 1 when the
// scan's folder does not exist or the scan or clean could not run ("Scan
// complete!" is printed only after a scan that ran).
// Comparisons are case-sensitive. Message thread, before any window exists.
bool ScanPluginsFromCommandLine(const juce::StringArray& parameters, const PluginScanRunner& runScan, std::ostream& out,
                                int& exitStatus);
