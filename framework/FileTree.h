#pragma once

#include "core/ByteBuffer.h"
#include "core/StateTextNode.h"

#include <juce_core/juce_core.h>

#include <memory>

// A folder of named files: a folder on disk below the user data folder
// (MotherFileTree) or an archive image held in memory (ArchiveFileTree). Patch
// loading, preferences, skins, scripts and plug-in lists go through it, so the
// same code serves an archive and a folder.
//
// Error results are texts that are empty on success; nothing here throws.
// Sub-trees from OpenFolder and GetFolder are new objects owned by the caller
// on a disk tree but children owned by the tree on an archive: code that may
// get either kind must not delete a sub-tree of an archive.
class FileTree
{
public:
    virtual ~FileTree() = default;

    // Archive trees: write the zstd-compressed image to the file at path
    // (replacing it) or append it to out; false when compressing or writing
    // failed. Disk trees do nothing.
    virtual bool SaveArchive(const juce::String& path) = 0;
    virtual bool SerialiseArchive(ByteBuffer& out) = 0;

    // Disk trees: the folder relative to the user data folder (empty for that
    // folder itself), and its full path. Archive trees: empty texts.
    virtual juce::String GetPath() const = 0;
    virtual juce::String GetFolderPath() const = 0;

    virtual bool Exists(const juce::String& name) const = 0;
    virtual bool IsFolder(const juce::String& name) const = 0;
    // Appends names to out and returns the number of texts now in out.
    virtual int ListFiles(juce::StringArray& out, bool recursive, const juce::String& pattern) const = 0;

    virtual FileTree* OpenFolder(const juce::String& name, bool create) = 0;
    virtual FileTree* GetFolder(const juce::String& name) = 0;
    virtual bool IsValid() const = 0;

    virtual bool WriteBuffer(const juce::String& name, const ByteBuffer& buffer) = 0;
    virtual bool WriteBytes(const juce::String& name, const void* bytes, int32_t size) = 0;

    // Reads the named file and parses it as state text: the root entry, or
    // null when the file could not be read or holds no entry.
    virtual std::unique_ptr<StateTextNode> ReadStateText(const juce::String& name);
    virtual juce::String ReadFile(const juce::String& name, ByteBuffer& out) = 0;
    // The tree's own bytes (disk: the file at the tree's own path; archive:
    // the entry's data), or null.
    virtual ByteBuffer* GetData() = 0;
};
