#pragma once

#include <juce_core/juce_core.h>

#include <string>

// The folder that holds the user's data (preferences, patches, plug-in scan
// results, recordings): "Corvane" in the platform's application-data folder
// (~/.config on Linux), created on first use. With a sub-folder name (which
// may hold "/" for nested folders) the path of that folder inside it,
// created when missing; a folder that cannot be created is reported on the
// standard output and its path returned anyway. UTF-8.
//
// The first call is expected on the message thread at start-up; the base
// path is computed once per process.
std::string GetUserDataDirectory(const std::string& subFolder);

// The same folder as a juce::File (an empty name: the user data folder).
juce::File GetUserDataFolder(const juce::String& subFolder = juce::String());
