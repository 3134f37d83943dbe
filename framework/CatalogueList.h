#pragma once

#include <cstdint>

// The engine's plug-in lists, one per kind of catalogue entry
// (OndrelEngine::GetPluginList, ModuleAPI::GetPluginList).
enum CatalogueList : int32_t
{
    kListInstruments = 0,      // built-in synths, outside plug-in instruments, SFZ sample banks
    kListEffects = 1,          // built-in effects and players, skins, outside plug-in effects
    kListNoteModules = 2,      // MIDI note modules
    kListTools = 3,            // tuner, chord names, network output
    kListAmpExtensions = 4,    // amp-extension effects
    kListReserved5 = 5,        // empty
    kListReserved6 = 6,        // empty
    kListAddOnInstruments = 7, // add-on instrument MODs
    kListReserved8 = 8,        // empty
    kListTrackers = 9,
    kListControllerPresets = 10 // outside MIDI controller presets
};
