#pragma once

// What the module factory lets a patch, a list file or a chain entry load.
// Module libraries and outside plug-ins are native code run inside the
// program, and skins name files: a path from a patch must not reach beyond
// the folders these belong to.
//   - module libraries only from the module-library folder "Modules" of the
//     user data folder (a bare file name is looked up there);
//   - outside plug-ins only when the scanned catalogue (the engine's lists 0
//     and 1) holds their identifier in the same plug-in format;
//   - skins only from below the "Skins" folder of the user data folder.
// Paths are compared after resolving "..", "." and symbolic links.
#include <juce_audio_processors/juce_audio_processors.h>

class OndrelEngine;

constexpr const char* kModuleLibraryFolder = "Modules";
constexpr const char* kSkinsFolder = "Skins";

// The module-library folder of the user data folder (created when missing).
juce::File GetModuleLibraryFolder();

// The library file for the identifier, when it lies inside the module-library
// folder (it need not exist: a missing library gives a host without module);
// false otherwise.
bool ResolveModuleLibrary(const juce::String& identifier, juce::File& library);

// The skin file for an identifier "Skins/...", when it lies inside the skins
// folder; false otherwise.
bool ResolveSkinFile(const juce::String& identifier, juce::File& skin);

// The catalogue holds an entry of list 0 or 1 with this identifier in this
// plug-in format, and the format is one the engine hosts.
bool IsScannedPlugin(OndrelEngine& engine, const juce::PluginDescription& description);

// file (after resolving links as far as it exists) lies strictly inside
// folder (resolved too).
bool LiesInside(const juce::File& file, const juce::File& folder);
