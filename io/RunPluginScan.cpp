/*
 * Runs a whole plug-in scan in the calling process and writes its progress to a stream.
 * PreparePluginScan fills the screening map, then the loop opens its entries one at a time and
 * prints what the scanner logged.
 */
#include "io/RunPluginScan.h"

#include "io/PluginScanFiles.h"
#include "io/PluginScanner.h"

bool RunPluginScan(const juce::String& argument, std::ostream& out)
{
    PluginScanner scanner;
    const bool clean = argument == "clean";
    // A relative folder is resolved against the working directory.
    const juce::String folder = argument.isEmpty() || clean
                                    ? juce::String()
                                    : juce::File::getCurrentWorkingDirectory().getChildFile(argument).getFullPathName();
    const std::atomic<bool> stop{false};
    const juce::String report = PreparePluginScan(scanner.screening, clean, folder, &stop);
    if (report.isNotEmpty())
        out << report << std::endl;
    // Cleaning ends here; success is read from the report's first word, so its wording matters.
    if (clean)
        return report.startsWith("Cleaned");
    if (report.startsWith("Error") || report.startsWith("Could not"))
        return false;
    out << "Attempting to open and validate these plugins..." << std::endl;

    for (;;)
    {
        const auto [identifier, path] = NextScreeningEntry(scanner.screening);
        if (identifier.isEmpty())
            break;
        out << "\nValidating " << identifier << "...\n" << std::flush;
        juce::Thread::sleep(10);
        scanner.ScanNextFileImmedaite(identifier, path);
        // Tried once per run, status file or not.
        scanner.screening.remove(juce::StringRef(identifier));
        // Emptied after each plug-in, because the log holds 100 lines and drops the oldest.
        juce::String line;
        while (scanner.PopLogLine(line))
            out << line << "\n";
        out << std::flush;
    }
    return true;
}
