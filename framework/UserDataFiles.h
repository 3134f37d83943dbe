#pragma once

#include "core/ByteBuffer.h"
#include "core/StateTextNode.h"
#include "framework/FileTree.h"

#include <juce_core/juce_core.h>

#include <memory>

// Helpers for files in the user data folder. Names are paths relative to that
// folder ("Preferences/tonvik 3.txt"). Error results are texts, empty on
// success.

// name null: a tree of the user data folder; asArchive: the archive in the
// file at the path name (null when it is not a valid archive); otherwise the
// sub-folder name of the user data folder, created when create is set.
std::unique_ptr<FileTree> OpenFileTree(const char* name, bool asArchive, bool create);

// Write a file below the user data folder through a temporary file, so a
// failed write leaves an old file as it was. Without overwrite an existing
// file is left alone: "File: <path> already exists!". Text is written as UTF-8
// without a byte-order mark, every line end as "\r\n".
juce::String WriteTextFile(const juce::String& name, const juce::String& text, bool overwrite);
juce::String WriteDataFile(const juce::String& name, const ByteBuffer& bytes, bool overwrite);

// LoadFileData of a file below the user data folder.
juce::String LoadDataFile(const juce::String& name, ByteBuffer& out);

// The file below the user data folder parsed as state text, or null.
std::unique_ptr<StateTextNode> ReadStateTextFile(const juce::String& name);

// When the file at path lies inside the data sub-folder (created when
// missing), writes its path relative to that folder into out and returns
// true; otherwise false with out untouched.
bool GetDataRelativePath(const juce::String& subFolder, const juce::String& path, juce::String& out);
