/*
 * Maps the first argument to one call of the scan runner or to the usage text; the return value
 * only tells whether there were arguments, and exitStatus carries success or failure.
 */
#include "app/CommandLineScan.h"

bool ScanPluginsFromCommandLine(const juce::StringArray& parameters, const PluginScanRunner& runScan, std::ostream& out,
                                int& exitStatus)
{
    exitStatus = 0;
    if (parameters.isEmpty())
        return false;

    out << "\n\n" << std::endl;
    const juce::String& command = parameters[0];
    if (command == "scan")
    {
        juce::String folder;
        if (parameters.size() > 1)
        {
            const juce::String path = parameters[1];
            const juce::File entry = juce::File::getCurrentWorkingDirectory().getChildFile(path);
            // An empty argument needs its own test: getChildFile would resolve it to the working
            // directory, which is a folder.
            if (path.isEmpty() || !entry.isDirectory())
            {
                out << "Folder not found: " << path.toStdString() << "\n" << std::flush;
                exitStatus = 1;
                return true;
            }
            folder = entry.getFullPathName();
        }
        // folder is still empty when no argument named one, which asks the runner for its default
        // folders.
        if (runScan == nullptr || !runScan(folder, out))
        {
            exitStatus = 1;
            return true;
        }
        out << "Scan complete!\n" << std::endl;
        return true;
    }
    if (command == "clean")
    {
        if (runScan == nullptr || !runScan("clean", out))
            exitStatus = 1;
        return true;
    }
    out << "Tonvik 3, command line usage:\n"
        << "   clean\n"
        << "   scan [\"custom folder\"]\n"
        << std::endl;
    return true;
}
