/*
 * Finds the user data folder and its sub-folders and creates them when missing. Both public
 * functions go through the cached base folder, and the juce::File variant wraps the path that the
 * string variant returns.
 */
#include "core/juce/UserDataDirectory.h"

#include <juce_core/juce_core.h>

#include <cstdio>

namespace
{
const juce::File& BaseFolder()
{
    // The static initialiser runs once, even with concurrent first callers, so later calls do not
    // check the base folder again.
    static const juce::File base = [] {
        const juce::File folder =
            juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory).getChildFile("Corvane");
        if (!folder.isDirectory())
            folder.createDirectory(); // a failure shows when the folder is used
        return folder;
    }();
    return base;
}
} // namespace

std::string GetUserDataDirectory(const std::string& subFolder)
{
    juce::File folder = BaseFolder();
    if (!subFolder.empty())
    {
        folder = folder.getChildFile(juce::String::fromUTF8(subFolder.c_str()));
        if (!folder.isDirectory() && folder.createDirectory().failed())
        {
            std::printf("error creating dir %s\n", folder.getFullPathName().toRawUTF8());
            std::fflush(stdout);
        }
    }
    return folder.getFullPathName().toStdString();
}

juce::File GetUserDataFolder(const juce::String& subFolder)
{
    return juce::File(juce::String::fromUTF8(GetUserDataDirectory(subFolder.toStdString()).c_str()));
}
