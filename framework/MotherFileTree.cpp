#include "framework/MotherFileTree.h"

#include "core/juce/UserDataDirectory.h"
#include "framework/LoadFileData.h"
#include "framework/ReplaceFile.h"

#include <algorithm>

MotherFileTree::MotherFileTree() : folder(GetUserDataFolder())
{
}

MotherFileTree::MotherFileTree(const juce::File& parent, const juce::String& name, bool create)
    : folder(parent.getChildFile(name))
{
    if (create && !folder.exists())
        folder.createDirectory();
}

MotherFileTree::MotherFileTree(const juce::File& folderToUse) : folder(folderToUse)
{
}

juce::String MotherFileTree::GetPath() const
{
    const juce::File data = GetUserDataFolder();
    return folder == data ? juce::String() : folder.getRelativePathFrom(data);
}

bool MotherFileTree::Exists(const juce::String& name) const
{
    return Child(name).exists();
}

bool MotherFileTree::IsFolder(const juce::String& name) const
{
    return name.isNotEmpty() && Child(name).isDirectory();
}

int MotherFileTree::ListFiles(juce::StringArray& out, bool recursive, const juce::String& pattern) const
{
    // Hidden entries are found too (their own names are filtered below);
    // links are followed, but never round a cycle.
    juce::Array<juce::File> found = folder.findChildFiles(juce::File::findFilesAndDirectories, recursive, pattern,
                                                          juce::File::FollowSymlinks::noCycles);
    if (found.size() > 1)
        std::sort(found.begin(), found.end(), [](const juce::File& a, const juce::File& b) {
            return a.getFullPathName().compareIgnoreCase(b.getFullPathName()) < 0;
        });
    for (const auto& file : found)
        if (!file.getFileName().startsWith("."))
            out.add(file.getRelativePathFrom(folder));
    return out.size();
}

FileTree* MotherFileTree::OpenFolder(const juce::String& name, bool create)
{
    return new MotherFileTree(folder, name, create);
}

FileTree* MotherFileTree::GetFolder(const juce::String& name)
{
    return new MotherFileTree(folder, name, false);
}

bool MotherFileTree::WriteBuffer(const juce::String& name, const ByteBuffer& buffer)
{
    return WriteBytes(name, buffer.data, buffer.size);
}

bool MotherFileTree::WriteBytes(const juce::String& name, const void* bytes, int32_t size)
{
    const juce::File target = Child(name);
    if (target.isDirectory())
        return false;
    if (size <= 0 || bytes == nullptr)
        return !target.existsAsFile() || target.deleteFile();
    return ReplaceFileWithBytes(target, bytes, (size_t)size);
}

juce::String MotherFileTree::ReadFile(const juce::String& name, ByteBuffer& out)
{
    int kind = 0;
    return LoadFileData(Child(name), out, kind);
}

ByteBuffer* MotherFileTree::GetData()
{
    if (data == nullptr)
    {
        auto loaded = std::make_unique<ByteBuffer>();
        int kind = 0;
        if (LoadFileData(folder, *loaded, kind).isEmpty() && loaded->size > 0)
            data = std::move(loaded);
    }
    return data.get();
}
