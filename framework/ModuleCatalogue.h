#pragma once

// The module catalogue: what the module browser offers and the module factory
// accepts, kept in the engine's eleven plug-in lists, one per kind:
//    0 built-in synths, outside plug-in instruments, SFZ sample banks
//    1 built-in effects and players, skins, outside plug-in effects
//    2 MIDI note modules          3 tuner, chord names, network output
//    4 amp-extension effects      5, 6, 8 empty
//    7 add-on instrument MODs     9 trackers
//   10 outside MIDI controller presets
// Every list holds its entries in the order the build adds them (the first
// added comes first), which is the order the browser shows. Rebuilt as a
// whole by every build (start-up and after every plug-in scan), on the
// caller's thread; the lists have no lock of their own.
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

class ModuleAPI;
class OndrelEngine;

// Fills found with the outside plug-ins the scanner recorded.
using PluginListReader = std::function<void(juce::KnownPluginList& found)>;

// The scanner's records: "VST3_*.txt", then "VST_*.txt" (a VST2 plug-in whose
// name a VST3 one already has is left out).
void ReadScannedPlugins(juce::KnownPluginList& found);

// Empties and fills the lists, given in the order of kinds 10, 0, 1, 4, 5, 6,
// 2, 3, 7, 8, 9. Logs through api (forced lines) and reads its setting
// "networking" (the network sender is listed unless it is empty or
// "disabled"). An exception from the plug-in step is logged and the rest of
// the build goes on.
void BuildModuleCatalogue(ModuleAPI& api, juce::KnownPluginList& kind10, juce::KnownPluginList& kind0,
                          juce::KnownPluginList& kind1, juce::KnownPluginList& kind4, juce::KnownPluginList& kind5,
                          juce::KnownPluginList& kind6, juce::KnownPluginList& kind2, juce::KnownPluginList& kind3,
                          juce::KnownPluginList& kind7, juce::KnownPluginList& kind8, juce::KnownPluginList& kind9,
                          const PluginListReader& readPlugins = ReadScannedPlugins);
// The same on the engine's lists.
void BuildModuleCatalogue(ModuleAPI& api, OndrelEngine& engine,
                          const PluginListReader& readPlugins = ReadScannedPlugins);

// The functions below append after the entries the list holds.
//
// A built-in entry: format "Built-in", category "CORVANE/<name>", the maker,
// version "1.0", identifier = name, 1 February 2024 01:01 local time, 2 in,
// 2 out, no instrument.
void AddBuiltInDescription(juce::KnownPluginList& list, const juce::String& name, const juce::String& maker,
                           const juce::String& description);

// Adds the plug-ins described by the files matching pattern below the
// "Plugins" folder of the user data folder (nothing when it is missing). A
// file that is no plug-in description, describes no file or identifier, or
// names a plug-in the list already held before the call, is skipped; so are
// the maker's own products. Category: the file's path in the folder (with the
// maker in capitals before it when the file lies directly in the folder);
// descriptive name: the maker in capitals.
void ReadPluginListFiles(juce::KnownPluginList& list, const juce::String& pattern);

// Adds the first 1,000 "*.sfz" files below the "Instruments" folder of the
// user data folder (nothing when it is missing), logging each, in listing
// order. Name and identifier are the file name, so banks of one name in
// different folders share them; each is still an entry of its own, told
// apart by its unique id (0 for the first of a name, then 1, 2, ...).
void AddSfzBanks(juce::KnownPluginList& list, ModuleAPI& api);

constexpr int kMaxSfzBanks = 1000;
