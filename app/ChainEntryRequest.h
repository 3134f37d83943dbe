#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class OndrelEngine;

// What one text asks the rack to load. Everything that puts a module into a
// rack slot names it with a single text: a built-in module, an outside
// plug-in, a module library, a sample bank with an optional group
// ("Strings.exs/Legato"), a modelled instrument (".stereo"), a skin, a backing
// track, reverb or cabinet impulse, or tuning file ("Backing:", "Reverb:",
// "Cabinet:", "Tuning:" and a path), or a numbered built-in ("Title (N_M)").
// This turns the text into the description the module factory gets and,
// for some forms, the state text the new module starts from.
struct ChainEntryRequest
{
    // In the order the forms are tried; the first that matches decides.
    enum class Form
    {
        ModuleLibrary, // ".dylib" (".so" on this platform), format "Velmar"
        SampleBank,    // ".sfz" or ".exs", format "SFZ"
        Instrument,    // ".stereo", format "DEDA"
        Skin,          // a skin entry of the effect list
        BackingTrack,  // "Backing:" and an absolute path
        Reverb,        // "Reverb:" and a file
        Cabinet,       // "Cabinet:" and a file
        Tuning,        // "Tuning:" and a file
        Numbered,      // "Title (N_M)" with N and M not zero
        Catalogue      // anything else: a catalogue entry or a bare identifier
    };

    Form form = Form::Catalogue;
    // The text without a sample bank's group: "Strings.EXS/Legato" gives
    // "Strings.exs".
    juce::String moduleName;
    juce::PluginDescription description;
    // The new module's state text; empty when the form makes none.
    juce::String stateText;
    // The host record shows it is loading while the module is made.
    bool raisesLoading = false;
    // Catalogue form: an instrument or effect list holds the name.
    bool found = false;
    // The name the host record keeps after a load; empty: the processor's own.
    juce::String recordName;
    // Set when the text cannot be loaded at all.
    juce::String error;

    // Reads name (not empty, not "MPE Guitar"); the engine's instrument list
    // (0) and effect list (1) are looked up for skins and catalogue names.
    static ChainEntryRequest Read(const juce::String& name, OndrelEngine& engine);

    // The catalogue form marks the host as holding a catalogued instrument or
    // effect: found, and none of the built-in mixer, reverb and synths.
    bool IsCatalogued() const;
};
