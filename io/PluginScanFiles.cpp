/*
 * Finds plug-in files, gives each an identifier and works out which one is still to be tried.
 * PreparePluginScan fills the caller's screening table and writes the same finds to disk;
 * NextScreeningEntry then compares that table with the status files present. No position is stored
 * between calls: an entry counts as done once its status file exists, so the caller must have that
 * file created before asking again or it gets the same entry back. The helpers decide which finds
 * are left out and keep deletion inside the plug-ins folder.
 */
#include "io/PluginScanFiles.h"

#include "core/juce/UserDataDirectory.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace
{
const char* const kIdentifierCharacters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-+";

// Deletes a folder tree without following links into other folders: a link
// is removed as the link it is.
bool DeleteTreeWithoutFollowingLinks(const juce::File& folder)
{
    // exists() looks through a link, so a link whose target is gone would seem absent. The second
    // test makes sure such a link is still deleted.
    if (!folder.exists() && !folder.isSymbolicLink())
        return true;
    // A link to a folder skips the descent and is removed below. Children go first because a
    // folder must be empty to be deleted; the first failure ends the walk and leaves the rest in
    // place.
    if (folder.isDirectory() && !folder.isSymbolicLink())
        for (const auto& child :
             folder.findChildFiles(juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no))
            if (!DeleteTreeWithoutFollowingLinks(child))
                return false;
    return folder.deleteFile();
}

// The formats a scan uses, in screening order.
std::vector<std::unique_ptr<juce::AudioPluginFormat>> MakeScanFormats()
{
    std::vector<std::unique_ptr<juce::AudioPluginFormat>> formats;
    formats.push_back(std::make_unique<juce::VSTPluginFormat>());
    formats.push_back(std::make_unique<juce::VST3PluginFormat>());
    return formats;
}

// A VST2 search descends into VST3 bundles too; the library inside a bundle
// is the VST3 plug-in's, not a VST2 plug-in file.
bool InsideVst3Bundle(const juce::String& file)
{
    // Starts at the parent, so the file's own extension does not count. For
    // /p/Foo.vst3/Contents/Foo.so the walk passes Contents, reaches Foo.vst3 and answers true.
    for (juce::File folder = juce::File::createFileWithoutCheckingPath(file).getParentDirectory();
         !folder.isRoot() && folder.getFullPathName().isNotEmpty(); folder = folder.getParentDirectory())
        if (folder.hasFileExtension(".vst3"))
            return true;
    return false;
}

bool Stopped(const std::atomic<bool>* stop)
{
    // A null pointer means that the caller offers no way to stop.
    return stop != nullptr && stop->load();
}
} // namespace

juce::File GetPluginsDataDirectory()
{
    return GetUserDataFolder().getChildFile("Plugins");
}

bool IsOwnProductPlugin(const juce::String& text)
{
    for (const char* name : {"Tonvik", "Dunmor", "Arvane", "Sorrin", "Castova"})
        if (text.contains(name))
            return true;
    return false;
}

juce::String MakePluginIdentifier(const juce::String& formatName, const juce::String& fileOrIdentifier)
{
    // Folder and extension are lost here: "/a/My Synth 2.so" found as VST becomes "VST_MySynth2",
    // and so does "/b/MySynth2.so". Files that differ only in those parts share one status file.
    const juce::String name = juce::File::createFileWithoutCheckingPath(fileOrIdentifier).getFileNameWithoutExtension();
    return formatName + "_" + name.retainCharacters(kIdentifierCharacters);
}

juce::String PreparePluginScan(juce::StringPairArray& screening, bool clean, const juce::String& folder,
                               const std::atomic<bool>* stop)
{
    screening.clear();
    const juce::File plugins = GetPluginsDataDirectory();
    // Returns before the folder is created again, so cleaning leaves no folder and an empty table.
    // A folder that was already missing counts as cleaned.
    if (clean)
        return DeleteTreeWithoutFollowingLinks(plugins) ? "Cleaned all plugins. Please scan now.\n"
                                                        : "Error: could not delete plugins directory\n";

    if (!plugins.isDirectory() && !plugins.createDirectory())
        return "Error creating plugins directory!\n";
    const juce::File list = plugins.getChildFile("screening.txt");
    // The old list goes before the search begins, so a search that dies midway leaves no outdated
    // list. Deleting a file that does not exist succeeds in JUCE.
    if (!list.deleteFile())
        return "Could not create screening file\n";

    auto formats = MakeScanFormats();
    juce::String report;
    juce::FileSearchPath path;
    if (folder.isEmpty())
    {
        juce::String text;
        // The formats' default paths are joined with ";" because FileSearchPath splits its text
        // there.
        for (const auto& format : formats)
            text << format->getDefaultLocationsToSearch().toString() << ";";
        path = juce::FileSearchPath(text);
        for (int i = 0; i < path.getNumPaths(); ++i)
            report << "Scanning Folders: " << path[i].getFullPathName() << "\n";
    }
    else
    {
        path = juce::FileSearchPath(folder);
        for (int i = 0; i < path.getNumPaths(); ++i)
            report << "Scanning Folder: " << path[i].getFullPathName() << "\n";
    }
    report << "\n";

    juce::String listText;
    for (const auto& format : formats)
    {
        // Stopping only leaves the loops: what was found so far stays in the table and is still
        // written to the list below.
        if (Stopped(stop))
            break;
        report << "Screening Format: " << format->getName() << "\n";
        for (const juce::String& file : format->searchPathsForPlugins(path, true, true))
        {
            if (Stopped(stop))
                break;
            if (format->getName() == "VST" && InsideVst3Bundle(file))
                continue;
            if ((file.startsWith("AudioUnit:") && file.contains("/aumi")) ||
                IsOwnProductPlugin(format->getNameOfPluginFromIdentifier(file)))
            {
                report << "  Skipping: " << file << "\n";
                continue;
            }
            report << "  Screening: " << file << "\n";
            const juce::String identifier = MakePluginIdentifier(format->getName(), file);
            // For an identifier already present, set keeps its place in the order and replaces its
            // path, while the list text below receives both finds.
            screening.set(identifier, file);
            listText << identifier << "\n" << file << "\n";
        }
        report << "\n";
    }
    list.replaceWithText(listText, false, false, "\n");
    return report;
}

std::pair<juce::String, juce::String> NextScreeningEntry(const juce::StringPairArray& screening)
{
    const juce::File plugins = GetPluginsDataDirectory();
    if (!plugins.isDirectory())
        return {};
    juce::StringArray done;
    // The list file "screening.txt" is collected as well, but its name cannot match an identifier,
    // since those begin with a format name and "_".
    for (const auto& file : plugins.findChildFiles(juce::File::findFiles, true, "*.txt"))
        done.add(file.getFileNameWithoutExtension());
    const juce::StringArray& keys = screening.getAllKeys();
    for (int i = 0; i < keys.size(); ++i)
        if (!done.contains(keys[i], false))
            return {keys[i], screening.getAllValues()[i]};
    return {};
}
