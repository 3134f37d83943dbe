/*
 * Opens, writes and reads files by names relative to the user data folder. Both writers resolve
 * the name, let CheckTarget refuse it, and only then replace the file; a non-empty text from any
 * step is the error and ends the call. Archive names and the path given to GetDataRelativePath are
 * resolved against the working directory instead.
 */
#include "framework/UserDataFiles.h"

#include "core/juce/UserDataDirectory.h"
#include "framework/ArchiveFileTree.h"
#include "framework/LoadFileData.h"
#include "framework/MotherFileTree.h"
#include "framework/ReplaceFile.h"

namespace
{
juce::File DataFile(const juce::String& name)
{
    return GetUserDataFolder().getChildFile(name);
}

juce::File FileAtPath(const juce::String& path)
{
    // getChildFile returns an absolute path as it is, so only a relative one depends on the
    // working directory.
    return juce::File::getCurrentWorkingDirectory().getChildFile(path);
}

// The checks before a write: an existing file is only replaced with overwrite
// set, a folder of that name never.
juce::String CheckTarget(const juce::File& target, bool overwrite)
{
    if (target.exists() && !(overwrite && target.existsAsFile()))
        return "File: " + target.getFullPathName() + " already exists!";
    return {};
}
} // namespace

std::unique_ptr<FileTree> OpenFileTree(const char* name, bool asArchive, bool create)
{
    // Tested before fromUTF8 sees the name. For the user data folder itself and for an archive,
    // create has no effect.
    if (name == nullptr)
        return std::make_unique<MotherFileTree>();
    if (asArchive)
        return ArchiveFileTree::FromFile(FileAtPath(juce::String::fromUTF8(name)));
    MotherFileTree data;
    return std::unique_ptr<FileTree>(data.OpenFolder(juce::String::fromUTF8(name), create));
}

juce::String WriteTextFile(const juce::String& name, const juce::String& text, bool overwrite)
{
    const juce::File target = DataFile(name);
    const juce::String error = CheckTarget(target, overwrite);
    if (error.isNotEmpty())
        return error;
    if (!ReplaceFileWithText(target, text))
        return "Could not write file: " + target.getFullPathName();
    return {};
}

juce::String WriteDataFile(const juce::String& name, const ByteBuffer& bytes, bool overwrite)
{
    const juce::File target = DataFile(name);
    const juce::String error = CheckTarget(target, overwrite);
    if (error.isNotEmpty())
        return error;
    // A negative size counts as 0; cast directly to size_t it would become a huge length.
    if (!ReplaceFileWithBytes(target, bytes.data, (size_t)std::max(bytes.size, 0)))
        return "Could not write file: " + target.getFullPathName();
    return {};
}

juce::String LoadDataFile(const juce::String& name, ByteBuffer& out)
{
    int kind = 0;
    return LoadFileData(DataFile(name), out, kind);
}

std::unique_ptr<StateTextNode> ReadStateTextFile(const juce::String& name)
{
    ByteBuffer bytes;
    // Any load error becomes null here, so the caller does not learn the reason.
    if (LoadDataFile(name, bytes).isNotEmpty())
        return nullptr;
    return StateTextParser::Parse(reinterpret_cast<const char*>(bytes.data), bytes.size);
}

bool GetDataRelativePath(const juce::String& subFolder, const juce::String& path, juce::String& out)
{
    // An empty path would resolve to the working directory itself.
    if (path.isEmpty())
        return false;
    const juce::File folder = GetUserDataFolder(subFolder);
    const juce::File file = FileAtPath(path);
    // Compares paths only, so the file need not exist. The folder itself is not its own child and
    // gives false; a file b.txt in its sub-folder a gives "a/b.txt", with the platform's
    // separator.
    if (!file.isAChildOf(folder))
        return false;
    out = file.getRelativePathFrom(folder);
    return true;
}
