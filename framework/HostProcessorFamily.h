#pragma once

#include "framework/LoadData.h"

#include <juce_core/juce_core.h>

#include <array>
#include <memory>
#include <vector>

class ModuleAPI;
class OndrelEngine;
class VSTHostProcessor;
struct HostFamilyRow;

// The host of every built-in module kind, as one table: which factory names
// make which host, the name pair the host reports, the module it creates and
// how it is constructed. A row whose maker is null names a module that is not
// part of this build yet; the factory then reports that the module isn't
// available. A maker builds the host, creates the module on the host's own
// module API and hands it over; when the module's constructor throws, the
// half-built host is released and the exception propagates.

// The arguments every maker gets, whatever its constructor form uses.
struct HostArguments
{
    ModuleAPI& api; // the parent module API
    OndrelEngine& engine;
    int host;             // the host index of the rack slot
    const LoadData& data; // the saved state the module starts from
    const HostFamilyRow& row;
};

using HostMaker = std::unique_ptr<VSTHostProcessor> (*)(const HostArguments& arguments);

// How the host class is constructed (the parent API always comes first).
enum class HostForm
{
    ApiHostData,       // (api, host, loadData)
    ApiHost,           // (api, host)
    ApiEngineHostData, // (api, engine, host, loadData)
    ApiEngineHost,     // (api, engine, host)
    ApiHostEngine,     // (api, host, engine)
    DataOnly,          // (loadData): the piano synths, which are no module hosts
    NoArguments        // the chord-wheel MIDI processor: neither api nor host
};

struct HostFamilyRow
{
    const char* name;            // the first factory name
    const char* alias;           // a second factory name, or null
    const char* hostClass;       // the host class the row stands for
    const char* hostName;        // what the host reports as its name
    const char* description;     // its descriptive name ("" when empty)
    const char* moduleClass;     // the module it creates ("" for the synths)
    const char* moduleArguments; // what the module gets after the host's API
    HostForm form;
    bool byName;     // found by CreateModuleProcessorByName (else only by description)
    HostMaker maker; // null while the module is not part of the build
};

// Every row, in the order the factory tries the names: the rows found by name
// first, then those the description path looks at.
const std::vector<HostFamilyRow>& GetHostFamily();

// The first row whose name or alias equals text exactly (case-sensitive);
// byNameOnly skips the rows the description path makes. Null when none.
const HostFamilyRow* FindHostFamilyRow(const juce::String& text, bool byNameOnly);

// The tracker hosts pass forced threading to their module only when the
// setting "threading" is exactly "force multithreading".
bool IsThreadingForced(ModuleAPI& api);

// The MIDI note each of the sequencer's 15 grid rows plays in its drum-map
// mode (General MIDI percussion: bass drum, snare, six toms, hi-hats,
// cymbals).
constexpr std::array<int, 15> kSequencerDrumMap{35, 38, 41, 43, 45, 47, 48, 50, 42, 44, 46, 49, 51, 52, 55};
