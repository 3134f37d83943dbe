#pragma once

#include "framework/FileTree.h"

#include <map>
#include <memory>
#include <string>

// A tree of named byte entries held in memory: patch files, the plug-in's
// saved state and the built-in instrument data. Every node is at once a file
// (its data) and a folder (its entries); a node owns its children. Entries are
// kept and written in unsigned byte order of their names. The stored form is
// the archive image (framework/ArchiveImage.h), compressed as one zstd frame.
class ArchiveFileTree : public FileTree
{
public:
    ArchiveFileTree() = default;
    ArchiveFileTree(const ArchiveFileTree&) = delete;
    ArchiveFileTree& operator=(const ArchiveFileTree&) = delete;

    // An uncompressed image held in a buffer; null when it is not an image
    // (wrong magic) or is damaged (runs past its end, nests too deep).
    static std::unique_ptr<ArchiveFileTree> FromMemory(const ByteBuffer& image);
    static std::unique_ptr<ArchiveFileTree> FromMemory(const void* bytes, size_t size);
    // A file loaded with LoadFileData: null unless it decoded as zstd (by its
    // ".zst" extension or its frame header) into a valid image.
    static std::unique_ptr<ArchiveFileTree> FromFile(const juce::File& file);
    // A zstd-compressed image in memory (the plug-in's saved state).
    static std::unique_ptr<ArchiveFileTree> FromBlock(const void* bytes, size_t size);

    bool SaveArchive(const juce::String& path) override;
    bool SerialiseArchive(ByteBuffer& out) override;

    juce::String GetPath() const override { return {}; }
    juce::String GetFolderPath() const override { return {}; }

    bool Exists(const juce::String& name) const override;
    // The name is not empty, the entry exists and has at least one sub-entry.
    bool IsFolder(const juce::String& name) const override;
    // Appends every entry name of this node that ends with pattern (ignoring
    // case), in entry order; recursive is not used. Wildcards are not expanded.
    int ListFiles(juce::StringArray& out, bool recursive, const juce::String& pattern) const override;

    // The entry's child, created empty when missing (whatever create says).
    // The tree keeps ownership.
    FileTree* OpenFolder(const juce::String& name, bool create) override;
    // The entry's child, or null; the tree keeps ownership.
    FileTree* GetFolder(const juce::String& name) override;
    // The node has at least one entry.
    bool IsValid() const override { return !entries.empty(); }

    // Both append to the entry's data, creating the entry; always true.
    bool WriteBuffer(const juce::String& name, const ByteBuffer& buffer) override;
    bool WriteBytes(const juce::String& name, const void* bytes, int32_t size) override;

    // Appends the entry's data to out when the entry exists; always an empty text.
    juce::String ReadFile(const juce::String& name, ByteBuffer& out) override;
    ByteBuffer* GetData() override { return &data; }

    // Byte-level access for the image reader and writer.
    using Entries = std::map<std::string, std::unique_ptr<ArchiveFileTree>>;
    const Entries& GetEntries() const { return entries; }
    const ByteBuffer& GetOwnData() const { return data; }
    ArchiveFileTree& OpenEntry(const std::string& name);

private:
    const ArchiveFileTree* FindEntry(const juce::String& name) const;

    Entries entries;
    ByteBuffer data;
};
