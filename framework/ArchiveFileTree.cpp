/*
 * Loads, edits and stores a tree of named entries. The loaders all end in ArchiveImage::Read, with
 * FromFile and FromBlock undoing the compression first; saving goes the other way, through Write
 * and Compress. Within the tree, queries use FindEntry, which leaves it unchanged, while
 * OpenFolder and the write methods use OpenEntry, which adds what is missing.
 */
#include "framework/ArchiveFileTree.h"

#include "framework/ArchiveImage.h"
#include "framework/LoadFileData.h"
#include "framework/ReplaceFile.h"

std::unique_ptr<ArchiveFileTree> ArchiveFileTree::FromMemory(const void* bytes, size_t size)
{
    auto tree = std::make_unique<ArchiveFileTree>();
    // Read may fail with the tree partly filled; returning null drops that partial tree.
    if (!ArchiveImage::Read(static_cast<const uint8_t*>(bytes), size, *tree))
        return nullptr;
    return tree;
}

std::unique_ptr<ArchiveFileTree> ArchiveFileTree::FromMemory(const ByteBuffer& image)
{
    // A negative size becomes 0, which Read rejects as shorter than the header.
    return FromMemory(image.data, (size_t)std::max(image.size, 0));
}

std::unique_ptr<ArchiveFileTree> ArchiveFileTree::FromFile(const juce::File& file)
{
    ByteBuffer image;
    int kind = 0;
    // Loading can succeed for a file that was not zstd, so the reported kind is tested too.
    if (LoadFileData(file, image, kind).isNotEmpty() || kind != kFileDataZstd)
        return nullptr;
    return FromMemory(image);
}

std::unique_ptr<ArchiveFileTree> ArchiveFileTree::FromBlock(const void* bytes, size_t size)
{
    ByteBuffer image;
    if (bytes == nullptr || DecodeFileData(bytes, size, kFileDataZstd, image).isNotEmpty())
        return nullptr;
    return FromMemory(image);
}

bool ArchiveFileTree::SerialiseArchive(ByteBuffer& out)
{
    ByteBuffer image;
    ArchiveImage::Write(*this, image);
    return ArchiveImage::Compress(image, out);
}

bool ArchiveFileTree::SaveArchive(const juce::String& path)
{
    ByteBuffer compressed;
    // Compression finishes before the file is touched, so a failure here leaves an existing file
    // as it was.
    if (path.isEmpty() || !SerialiseArchive(compressed))
        return false;
    // A relative path is resolved against the working directory; an absolute path is used as it
    // stands.
    const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile(path);
    return ReplaceFileWithBytes(file, compressed.data, (size_t)compressed.size);
}

const ArchiveFileTree* ArchiveFileTree::FindEntry(const juce::String& name) const
{
    const auto found = entries.find(name.toStdString());
    return found == entries.end() ? nullptr : found->second.get();
}

ArchiveFileTree& ArchiveFileTree::OpenEntry(const std::string& name)
{
    // Indexing inserts a null child for a new name, and it is filled at once. WriteNode and the
    // lookups dereference children without a null test and depend on this.
    auto& child = entries[name];
    if (child == nullptr)
        child = std::make_unique<ArchiveFileTree>();
    return *child;
}

bool ArchiveFileTree::Exists(const juce::String& name) const
{
    return FindEntry(name) != nullptr;
}

bool ArchiveFileTree::IsFolder(const juce::String& name) const
{
    const ArchiveFileTree* entry = name.isEmpty() ? nullptr : FindEntry(name);
    return entry != nullptr && !entry->entries.empty();
}

int ArchiveFileTree::ListFiles(juce::StringArray& out, bool, const juce::String& pattern) const
{
    for (const auto& entry : entries)
    {
        const juce::String name = juce::String::fromUTF8(entry.first.data(), (int)entry.first.size());
        // An empty pattern matches every name.
        if (name.endsWithIgnoreCase(pattern))
            out.add(name);
    }
    // Counts the whole array: with 2 names already in it and 3 matches, the result is 5.
    return out.size();
}

FileTree* ArchiveFileTree::OpenFolder(const juce::String& name, bool)
{
    return &OpenEntry(name.toStdString());
}

FileTree* ArchiveFileTree::GetFolder(const juce::String& name)
{
    return const_cast<ArchiveFileTree*>(FindEntry(name));
}

bool ArchiveFileTree::WriteBuffer(const juce::String& name, const ByteBuffer& buffer)
{
    return WriteBytes(name, buffer.data, buffer.size);
}

bool ArchiveFileTree::WriteBytes(const juce::String& name, const void* bytes, int32_t size)
{
    ArchiveFileTree& entry = OpenEntry(name.toStdString());
    // A null or empty write still leaves an empty entry behind.
    if (bytes != nullptr && size > 0)
        entry.data.WriteBytes(bytes, size);
    return true;
}

juce::String ArchiveFileTree::ReadFile(const juce::String& name, ByteBuffer& out)
{
    if (const ArchiveFileTree* entry = FindEntry(name))
        out.WriteBytes(entry->data.data, entry->data.size);
    // A missing entry gives the same result as an empty one; use Exists to tell them apart.
    return {};
}
