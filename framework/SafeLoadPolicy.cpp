/*
 * Decides whether a module library, a skin or an outside plug-in named by an identifier may be
 * loaded. The two file resolvers turn the identifier into a path, pass it to LiesInside and write
 * their output argument only on success. IsScannedPlugin resolves no path and compares with the
 * engine's scanned lists instead.
 */
#include "framework/SafeLoadPolicy.h"

#include "core/juce/UserDataDirectory.h"
#include "engine/OndrelEngine.h"

#include <filesystem>
#include <system_error>

juce::File GetModuleLibraryFolder()
{
    return GetUserDataFolder(kModuleLibraryFolder);
}

bool LiesInside(const juce::File& file, const juce::File& folder)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path target = fs::weakly_canonical(fs::path(file.getFullPathName().toStdString()), error);
    if (error)
        return false;
    const fs::path root = fs::weakly_canonical(fs::path(folder.getFullPathName().toStdString()), error);
    if (error)
        return false;
    // The relative path tells the position: for root /u/Modules, /u/Modules/a/b gives a/b, while
    // /u/x gives ../x. It is empty when the two have no common root, such as different drives, and
    // "." for the folder itself.
    const fs::path relative = target.lexically_relative(root);
    if (relative.empty() || relative == ".")
        return false;
    return *relative.begin() != "..";
}

bool ResolveModuleLibrary(const juce::String& identifier, juce::File& library)
{
    if (identifier.isEmpty())
        return false;
    const juce::File folder = GetModuleLibraryFolder();
    // A bare name means a library of the module-library folder; getChildFile
    // keeps an absolute identifier as it is.
    const juce::File candidate = folder.getChildFile(identifier);
    if (!LiesInside(candidate, folder))
        return false;
    library = candidate;
    return true;
}

bool ResolveSkinFile(const juce::String& identifier, juce::File& skin)
{
    const juce::String prefix = juce::String(kSkinsFolder) + "/";
    if (!identifier.startsWith(prefix) || juce::File::isAbsolutePath(identifier))
        return false;
    const juce::File data = GetUserDataFolder();
    // The identifier keeps its Skins/ prefix, so it is resolved against the data folder.
    // Skins/../x passes the prefix test but fails the next one.
    const juce::File candidate = data.getChildFile(identifier);
    if (!LiesInside(candidate, data.getChildFile(kSkinsFolder)))
        return false;
    skin = candidate;
    return true;
}

bool IsScannedPlugin(OndrelEngine& engine, const juce::PluginDescription& description)
{
    bool hosted = false;
    for (int i = 0; i < engine.pluginFormatManager.getNumFormats(); ++i)
        hosted = hosted || engine.pluginFormatManager.getFormat(i)->getName() == description.pluginFormatName;
    if (!hosted || description.fileOrIdentifier.isEmpty())
        return false;
    // Identifier and format must match in the same entry.
    for (const int kind : {0, 1})
        for (const juce::PluginDescription& entry : engine.GetPluginList(kind).getTypes())
            if (entry.fileOrIdentifier == description.fileOrIdentifier &&
                entry.pluginFormatName == description.pluginFormatName)
                return true;
    return false;
}
