#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <utility>

// The files through which a plug-in scan keeps what it knows, in the
// "Plugins" folder of the user data folder: "screening.txt" (identifier and
// path lines of every plug-in file found) and one status file per plug-in
// file, "<identifier>.txt": absent = not tried, empty (or at most 4
// characters) = tried and failed, longer = the plug-in's description as
// JUCE's PluginDescription XML. A scan that dies on a plug-in leaves its empty
// status file behind, so the next scan passes over it.
//
// Identifiers are the format name ("VST", "VST3"), "_" and the file name
// without extension, keeping only letters, digits and "_-+".
//
// Threads: any; nothing is locked. Several processes may share the folder:
// the protocol relies only on file existence and whole-file replacement.

// The "Plugins" folder of the user data folder (the data folder is created
// when missing, this folder is not).
juce::File GetPluginsDataDirectory();

// True when the text contains one of the maker's product names
// (case-sensitive): such plug-ins are never scanned.
bool IsOwnProductPlugin(const juce::String& text);

// The identifier of a plug-in file found by the format formatName.
juce::String MakePluginIdentifier(const juce::String& formatName, const juce::String& fileOrIdentifier);

// clean: deletes the plug-ins folder (links are removed, not followed) and
// reports "Cleaned all plugins. Please scan now." or "Error: could not delete
// plugins directory". Otherwise screens the folders of folder (";"-separated,
// "" for the default VST and VST3 folders) for plug-in files, fills screening
// (case-insensitive keys, identifier -> path, the later of two equal
// identifiers wins) and rewrites "screening.txt". Returns the report lines.
// stop is read between formats and files.
juce::String PreparePluginScan(juce::StringPairArray& screening, bool clean, const juce::String& folder,
                               const std::atomic<bool>* stop);

// The first screening entry (in insertion order) that has no status file in
// the plug-ins folder or its sub-folders; an empty identifier and path when
// every entry has one (or the folder is missing).
std::pair<juce::String, juce::String> NextScreeningEntry(const juce::StringPairArray& screening);
