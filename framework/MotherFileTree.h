#pragma once

#include "framework/FileTree.h"

#include <memory>

// A FileTree over a folder on disk, normally below the user data folder. The
// folder may also name a single file, whose bytes GetData gives.
class MotherFileTree : public FileTree
{
public:
    // The user data folder itself.
    MotherFileTree();
    // parent/name, created (with missing parents) when create is set and it
    // does not exist.
    MotherFileTree(const juce::File& parent, const juce::String& name, bool create);
    explicit MotherFileTree(const juce::File& folder);

    bool SaveArchive(const juce::String&) override { return false; }
    bool SerialiseArchive(ByteBuffer&) override { return false; }

    juce::String GetPath() const override;
    juce::String GetFolderPath() const override { return folder.getFullPathName(); }

    // folder/name exists (file or folder).
    bool Exists(const juce::String& name) const override;
    bool IsFolder(const juce::String& name) const override;
    // Every file and folder below the folder that matches the wildcard pattern
    // (at every depth when recursive), sorted by full path ignoring case, as
    // paths relative to the folder; entries whose own name begins with "."
    // are left out. Returns the number of texts now in out.
    int ListFiles(juce::StringArray& out, bool recursive, const juce::String& pattern) const override;

    // New trees owned by the caller (never null).
    FileTree* OpenFolder(const juce::String& name, bool create) override;
    FileTree* GetFolder(const juce::String& name) override;
    bool IsValid() const override { return folder.isDirectory(); }

    bool WriteBuffer(const juce::String& name, const ByteBuffer& buffer) override;
    // Replaces folder/name with the bytes (through a temporary file, so a
    // failed write keeps the old file). Size 0 deletes the file and creates
    // none. False when a folder of that name is in the way or writing failed.
    bool WriteBytes(const juce::String& name, const void* bytes, int32_t size) override;

    // LoadFileData of folder/name.
    juce::String ReadFile(const juce::String& name, ByteBuffer& out) override;
    // The bytes of the file at the tree's own path, loaded on first success.
    ByteBuffer* GetData() override;

    const juce::File& GetFolderFile() const { return folder; }

private:
    juce::File Child(const juce::String& name) const { return folder.getChildFile(name); }

    juce::File folder;
    std::unique_ptr<ByteBuffer> data;
};
