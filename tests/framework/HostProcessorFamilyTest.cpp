/*
 * Checks the table that leads from a module name to a host class, its display names, its module
 * class and its constructor form, and then the makers that its rows carry. The first tests query
 * the table through FindHostFamilyRow and GetHostFamily and build no host. The FamilyMakers tests
 * pass HostArguments to a row's maker and inspect the host, API and module that come back, first
 * with hand-written rows around probe classes and then with rows of the real table. They share
 * global state, namely the event list, the module API maker and the probe's throw flag, so each
 * test has to start from a known setting.
 */
#include "FactoryTestSupport.h"

#include "core/StateTextNode.h"
#include "effects/amp/AmpSetup.h"
#include "effects/amp/PreAmpModule.h"
#include "effects/overdrive/OverdriveModule.h"
#include "framework/HostFamilyMakers.h"
#include "framework/HostProcessorFamily.h"
#include "framework/InstrumentKind.h"
#include "framework/ModuleAPIFactory.h"
#include "framework/ModuleHostProcessor.h"
#include "framework/ModuleKinds.h"

#include "trackers/bass/Dunmor2Module.h"
#include "trackers/modules/Sorrin1Module.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <stdexcept>

using factorytest::QuietLogger;
using factorytest::RecordingAPI;
using moduletest::Events;

namespace
{
// Maps a null column to an empty string, because building a std::string from a null pointer is
// undefined. The expected tables can therefore write "" whether a row leaves the column null or
// empty.
std::string Text(const char* text)
{
    return text != nullptr ? text : "";
}

// Looks names up with the second argument true, which limits the search to rows marked byName. Old
// and new names may share a host class: "Retuning" and "Microtonal" both give RetuningProcessor,
// while "Temperament" has its own host class around the same RetuningModule.
TEST(HostProcessorFamily, NamesLeadToTheirHostClassesAndModules)
{
    struct Case
    {
        const char* name;
        const char* hostClass;
        const char* hostName;
        const char* description;
        const char* moduleClass;
    };
    // "WOOG Filter" is the trap here: it is also the description of the "VA Ladder" row, yet it
    // has to find SynthFilterProcessor, so the search must not match on descriptions.
    const Case cases[] = {
        {"Sustain", "SustainProcessor", "Sustainer", "Sustainer", "SustainModule"},
        {"Sustainer", "SustainProcessor", "Sustainer", "Sustainer", "SustainModule"},
        {"Freeze", "FreezeProcessor", "Freeze", "Freeze", "SustainModule"},
        {"Temperament", "TemperamentProcessor", "Temperament", "Temperament", "RetuningModule"},
        {"Retuning", "RetuningProcessor", "Retuning", "Retuning", "RetuningModule"},
        {"Microtonal", "RetuningProcessor", "Retuning", "Retuning", "RetuningModule"},
        {"Bass Filter", "BassFilterProcessor", "Auto Bassist", "Auto Bassist", "BassFilterModule"},
        {"mda Piano", "PianoSynth", "MDA Piano", "Piano", ""},
        {"MDA Piano", "PianoSynth", "MDA Piano", "Piano", ""},
        {"MDA E-Piano", "EPianoSynth", "MDA E-Piano", "E-Piano/Rhodes", ""},
        {"VA Ladder", "VALadderProcessor", "VA Ladder", "WOOG Filter", "VALadderModule"},
        {"WOOG Filter", "SynthFilterProcessor", "WOOG Filter", "WOOG Filter", "WernerMoogModule"},
        {"Chord Name", "ChordNameProcessor", "Chord Name", "", "ChordNameModule"},
        {"Stratum Expressor", "StratumExpressorProcessor", "Stratum Expressor", "Stratum Expressor",
         "StratumExpressorModule"},
        {"AudioUnit:Effects/aumf,SA10,Crvn", "StratumAmpProcessor", "Stratum AMP", "", "StratumAmp2Module"},
        {"Tonvik 2", "Tonvik3Processor", "Tonvik 3", "Tonvik 3", "Tonvik2Module"},
        {"Arvane", "Sorrin1Processor", "Arvane 3", "", "Sorrin1Module"},
        {"Horn MOD", "FrenchHornMODProcessor", "Horn MOD", "Horn MOD", "DEDA2Module"},
        {"Test Synth", "StringsProcessor", "Test Synth", "Test Synth", "StringsModule"},
        {"Deded Iruvi", "ChordWheelProcessor", "Deded Iruvi", "Deded Iruvi", ""},
    };
    for (const Case& c : cases)
    {
        const HostFamilyRow* row = FindHostFamilyRow(c.name, true);
        // Stops the test on a missing row, since the checks that follow read through the pointer.
        ASSERT_NE(row, nullptr) << c.name;
        EXPECT_EQ(Text(row->hostClass), c.hostClass) << c.name;
        EXPECT_EQ(Text(row->hostName), c.hostName) << c.name;
        EXPECT_EQ(Text(row->description), c.description) << c.name;
        EXPECT_EQ(Text(row->moduleClass), c.moduleClass) << c.name;
    }
    // Names compare exactly.
    for (const char* unknown : {"bass filter", "Sustain ", "sustain", "", "Nothing Like It", "Cabinet"})
        EXPECT_EQ(FindHostFamilyRow(unknown, false), nullptr) << unknown;
}

// The form tells a maker which arguments the host's constructor takes and in what order.
// ApiEngineHostData, for example, fits the constructor of ProbeHost further down: parent API,
// engine, host index, load data. A row whose form disagrees with its class can't be built by
// MakeHostClass.
TEST(HostProcessorFamily, ConstructorFormsFollowTheHostClass)
{
    const std::pair<const char*, HostForm> cases[] = {
        {"Chain", HostForm::ApiHostData},
        {"Sample Recorder", HostForm::ApiHost},
        {"Patch Settings", HostForm::ApiEngineHostData},
        {"MIDI Controller", HostForm::ApiEngineHostData},
        {"Poly Tuner", HostForm::ApiHost},
        {"Clean Drive", HostForm::ApiHost},
        {"mda ePiano", HostForm::DataOnly},
        {"Deded Iruvi", HostForm::NoArguments},
        {"Soundstage", HostForm::ApiHostEngine},
        {"MIDI Troubleshooter", HostForm::ApiEngineHost},
        {"Castova", HostForm::ApiEngineHost},
        {"Mixer", HostForm::ApiEngineHostData},
    };
    for (const auto& [name, form] : cases)
    {
        // Passing false widens the search to rows with byName unset; "Soundstage", "Castova" and
        // "Mixer" would come back null with true.
        const HostFamilyRow* row = FindHostFamilyRow(name, false);
        ASSERT_NE(row, nullptr) << name;
        EXPECT_EQ(row->form, form) << name;
    }
}

// Pins both sides of the byName flag: the strict search must skip these rows, the wide one must
// find them, and the row found must itself say that it is not reachable by name.
TEST(HostProcessorFamily, DescriptionOnlyHostsAreNotFoundByName)
{
    for (const char* name : {"Soundstage", "Mixer", "Backing Track", "Media Player", "Backing Loop", "MIDI Device",
                             "MIDI Output", "MIDI Troubleshooter", "Castova"})
    {
        EXPECT_EQ(FindHostFamilyRow(name, true), nullptr) << name;
        ASSERT_NE(FindHostFamilyRow(name, false), nullptr) << name;
        EXPECT_FALSE(FindHostFamilyRow(name, false)->byName);
    }
}

// Flattens the table into one list, each row's name followed by its alias if it has one, and
// compares it as a whole. A name that is added, dropped, doubled or moved changes the list, so
// edits to the by-name rows have to be repeated here in the same position.
TEST(HostProcessorFamily, NameTableHoldsEveryNameInFactoryOrder)
{
    const std::vector<std::string> expected{"Chain",
                                            "Dynamics",
                                            "Chromatic",
                                            "Vibrato",
                                            "Sequencer",
                                            "Arpeggiator",
                                            "Shredder",
                                            "Looper",
                                            "LiveTrack",
                                            "Chord Name",
                                            "All Notes",
                                            "Sample Recorder",
                                            "Legato",
                                            "Stratum AMP",
                                            "AudioUnit:Effects/aumf,SA10,Crvn",
                                            "Patch Settings",
                                            "Keyboard",
                                            "MIDI Control",
                                            "MIDI Controller",
                                            "Modulators",
                                            "Modulation",
                                            "VA Ladder",
                                            "WOOG Filter",
                                            "mda Piano",
                                            "MDA Piano",
                                            "mda ePiano",
                                            "MDA E-Piano",
                                            "mda JX10",
                                            "JX10 AM Synth",
                                            "mda DX10",
                                            "DX10 FM Synth",
                                            "String Filter",
                                            "Auto Bassist",
                                            "Bass Filter",
                                            "Pitch Filter",
                                            "Note Filter",
                                            "Scale Filter",
                                            "Strike Filter",
                                            "Sustain",
                                            "Sustainer",
                                            "Freeze",
                                            "Transpose",
                                            "Transposer",
                                            "XY Pad",
                                            "Temperament",
                                            "Retuning",
                                            "Microtonal",
                                            "Code",
                                            "Test Synth",
                                            "Sax MOD",
                                            "Trombone MOD",
                                            "Horn MOD",
                                            "Clarinet MOD",
                                            "Bassoon MOD",
                                            "Cello MOD",
                                            "E-Piano MOD",
                                            "Piano MOD",
                                            "Poly Tuner",
                                            "Deded Iruvi",
                                            "Tonvik 2",
                                            "Tonvik 3",
                                            "Dunmor 3",
                                            "Dunmor 2",
                                            "Arvane 3",
                                            "Arvane",
                                            "Tonvik 3 HEX",
                                            "Tonvik HEX",
                                            "Tonvik Network",
                                            "Gain",
                                            "Microphone",
                                            "Record Wav",
                                            "Clean Drive",
                                            "Tube Amp",
                                            "Tube Amp (HQ)",
                                            "Delay",
                                            "Flanger",
                                            "Chorus",
                                            "Swell",
                                            "Harmonics",
                                            "Bow MOD",
                                            "Whammy",
                                            "Stratum Expressor",
                                            "RerozIzev"};
    std::vector<std::string> names;
    for (const HostFamilyRow& row : GetHostFamily())
    {
        // Description-only rows such as "Mixer" are left out, so they may be added or moved
        // without touching the expected list.
        if (!row.byName)
            continue;
        names.push_back(row.name);
        // A null alias means the row has a single name; pushing it would build a string from a
        // null pointer.
        if (row.alias != nullptr)
            names.push_back(row.alias);
    }
    EXPECT_EQ(names, expected);
}

// A host's own name has to work as a lookup key again. "Tonvik 2" makes a host named "Tonvik 3",
// so looking up "Tonvik 3" must give Tonvik3Processor too. Host classes are compared instead of
// row addresses, because two rows may lead to the same class.
TEST(HostProcessorFamily, EveryHostNameLeadsBackToItsOwnHostClass)
{
    for (const HostFamilyRow& row : GetHostFamily())
    {
        // The row's own byName flag picks the search, so a description-only row is looked up in
        // the wide search, where it can be found.
        const HostFamilyRow* back = FindHostFamilyRow(row.hostName, row.byName);
        ASSERT_NE(back, nullptr) << row.hostName;
        EXPECT_EQ(Text(back->hostClass), Text(row.hostClass)) << row.hostName;
    }
}

// The value is matched whole, with its case and spaces: a capital letter or one blank at either
// end turns the setting off, as does the bare word "force".
TEST(HostProcessorFamily, OnlyTheExactThreadingValueForcesThreading)
{
    RecordingAPI api;
    const std::pair<const char*, bool> cases[] = {
        {"force multithreading", true},
        {"Force Multithreading", false},
        {"force multithreading ", false},
        {" force multithreading", false},
        {"automatic", false},
        {"", false},
        {"force", false},
    };
    for (const auto& [value, forced] : cases)
    {
        api.settings["threading"] = value;
        EXPECT_EQ(IsThreadingForced(api), forced) << '"' << value << '"';
    }
    // With the key gone, RecordingAPI answers an empty string, so a setting that was never made
    // counts as not forced.
    api.settings.clear();
    EXPECT_FALSE(IsThreadingForced(api));
}

// The map gives the MIDI note for each row of the sequencer, and a row's position matters because
// the notes do not simply rise: row 7 is note 50, High Tom, and row 8 drops to 42, Closed Hi-Hat.
// JUCE's rhythm names check the meaning and the number list checks the values.
TEST(HostProcessorFamily, SequencerDrumMapPlaysTheGeneralMidiKit)
{
    const char* expected[] = {
        "Acoustic Bass Drum", "Acoustic Snare", "Low Floor Tom", "High Floor Tom", "Low Tom",
        "Low-Mid Tom",        "Hi-Mid Tom",     "High Tom",      "Closed Hi-Hat",  "Pedal Hi-Hat",
        "Open Hi-Hat",        "Crash Cymbal 1", "Ride Cymbal 1", "Chinese Cymbal", "Splash Cymbal"};
    // The loop runs to the map's size but also indexes the expected names, so a longer map would
    // read past their end if this did not stop the test.
    ASSERT_EQ(kSequencerDrumMap.size(), std::size(expected));
    for (size_t row = 0; row < kSequencerDrumMap.size(); ++row)
        EXPECT_STREQ(juce::MidiMessage::getRhythmInstrumentName(kSequencerDrumMap[row]), expected[row])
            << "row " << row;
    EXPECT_EQ(std::vector<int>(kSequencerDrumMap.begin(), kSequencerDrumMap.end()),
              (std::vector<int>{35, 38, 41, 43, 45, 47, 48, 50, 42, 44, 46, 49, 51, 52, 55}));
}

// Makers -------------------------------------------------------------------

// Records which API and state it was built with; throws on request.
class ProbeModule : public OndrelModule
{
public:
    // Keeps just the state pointer from the load data, which lets a test compare it with the node
    // it passed in. The event is recorded after the possible throw, so "probe built" stands for a
    // finished construction.
    ProbeModule(ModuleAPI& moduleApi, const LoadData& data)
        : OndrelModule(moduleApi, kModuleKindMidi), state(data.state)
    {
        if (throwNext)
        {
            // Cleared before the throw, so one request spoils one construction and does not leak
            // into a later test.
            throwNext = false;
            throw std::runtime_error("module refused");
        }
        Events().push_back("probe built");
    }
    // Serves ModuleArguments::None. The temporary LoadData dies when the constructor ends, which
    // does no harm because the module copies the pointer out of it and keeps no reference; state
    // is then null.
    explicit ProbeModule(ModuleAPI& moduleApi) : ProbeModule(moduleApi, LoadData{}) {}
    // Not owned: the node belongs to the test that parsed it and must outlive any use of this
    // pointer.
    const StateTextNode* state;
    // Static because the module is created inside the maker, where a test has no object to set
    // beforehand.
    static inline bool throwNext = false;
};

// Has the constructor that HostForm::ApiEngineHostData calls for, so changing the parameter order
// here breaks the match with the row's form. It stores the engine's address to show which engine
// arrived.
class ProbeHost : public ModuleHostProcessor
{
public:
    ProbeHost(ModuleAPI& parent, OndrelEngine& e, int host, const LoadData&)
        : ModuleHostProcessor(parent, "Probe", host), engine(&e)
    {
    }
    OndrelEngine* engine;
};

// Stands in for the normal API maker and passes the host index on, so tests can read it back
// through GetHost().host. The parent is ignored.
std::unique_ptr<ModuleAPI> MakeTestAPI(ModuleAPI&, int hostIndex)
{
    return std::make_unique<moduletest::TestModuleAPI>(hostIndex);
}

// The API maker and the event list are global, so the fixture installs and clears them before each
// test and takes the maker out afterwards.
class FamilyMakers : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetModuleAPIMaker(MakeTestAPI);
        Events().clear();
    }
    void TearDown() override { SetModuleAPIMaker(nullptr); }

    // Declared before the engine, which is constructed with it; members are destroyed in reverse
    // order, so the logger also outlives the engine.
    QuietLogger logger;
    OndrelEngine engine{logger};
    RecordingAPI parent;
};

// Follows one row through MakeModuleHost. The host takes its name and description from the row,
// and the module is built on the API made for that host, not on the parent's. Index 17 must travel
// from the arguments to that API, and the state pointer must reach the module unchanged.
TEST_F(FamilyMakers, PlainHostCarriesTheRowsNamePairAndBuildsTheModuleOnItsOwnApi)
{
    // The host name "Freeze" and the description "Frozen notes" differ on purpose, so a maker that
    // swapped the two columns or used one for both would fail.
    const HostFamilyRow row{"Freeze",
                            nullptr,
                            "FreezeProcessor",
                            "Freeze",
                            "Frozen notes",
                            "ProbeModule",
                            "(LoadData)",
                            HostForm::ApiHostData,
                            true,
                            &MakeModuleHost<ProbeModule, ModuleArguments::WithLoadData>};
    auto node = StateTextParser::Parse(std::string("a : 1"));
    ASSERT_NE(node, nullptr);
    const LoadData data{node.get(), nullptr, nullptr};
    std::unique_ptr<VSTHostProcessor> made = row.maker(HostArguments{parent, engine, 17, data, row});
    auto* host = dynamic_cast<ModuleHostProcessor*>(made.get());
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->GetName(), "Freeze");
    juce::PluginDescription d;
    host->fillInPluginDescription(d);
    EXPECT_EQ(d.descriptiveName, "Frozen notes");
    auto* module = dynamic_cast<ProbeModule*>(host->GetModule());
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(&module->api, host->GetModuleAPI());
    EXPECT_NE(&module->api, static_cast<ModuleAPI*>(&parent));
    EXPECT_EQ(module->api.GetHost().host, 17);
    EXPECT_EQ(module->state, node.get());

    const HostFamilyRow bare{
        "Gain",        nullptr, "GainProcessor",   "Gain", "Gain",
        "ProbeModule", "()",    HostForm::ApiHost, true,   &MakeModuleHost<ProbeModule, ModuleArguments::None>};
    // Assigning to made destroys the first host and its module, so the old module pointer must not
    // be used again before the next line replaces it. The load data still holds the node, but
    // ModuleArguments::None must keep it from the module.
    made = bare.maker(HostArguments{parent, engine, 3, data, bare});
    module = dynamic_cast<ProbeModule*>(dynamic_cast<ModuleHostProcessor*>(made.get())->GetModule());
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->state, nullptr);
}

// The module is built after its host has an API, so an exception from its constructor has to
// unwind through the maker and release that API. The single event "api freed" shows both that the
// release happened and that "probe built" was not reached.
TEST_F(FamilyMakers, ThrowingModuleLeavesNoHostBehind)
{
    const HostFamilyRow row{"Dynamics",
                            nullptr,
                            "DynamicsProcessor",
                            "Dynamics",
                            "Dynamics",
                            "ProbeModule",
                            "(LoadData)",
                            HostForm::ApiHostData,
                            true,
                            &MakeModuleHost<ProbeModule, ModuleArguments::WithLoadData>};
    ProbeModule::throwNext = true;
    const LoadData data;
    EXPECT_THROW(row.maker(HostArguments{parent, engine, 4, data, row}), std::runtime_error);
    // The host's own API went with the half-built host.
    EXPECT_EQ(Events(), std::vector<std::string>{"api freed"});
}

// Covers rows that name a complete host class instead of a module. MakeHostClass must pass the
// same engine object, not another one, and the index 9 must arrive at the host's API.
TEST_F(FamilyMakers, HostClassIsBuiltWithTheRowsForm)
{
    const HostFamilyRow row{"Mixer",     nullptr,
                            "ProbeHost", "Probe",
                            "",          "",
                            "",          HostForm::ApiEngineHostData,
                            false,       &MakeHostClass<ProbeHost>};
    const LoadData data;
    std::unique_ptr<VSTHostProcessor> made = row.maker(HostArguments{parent, engine, 9, data, row});
    auto* host = dynamic_cast<ProbeHost*>(made.get());
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->engine, &engine);
    EXPECT_EQ(host->GetModuleAPI()->GetHost().host, 9);
}
} // namespace

// Builds the real tracker rows with empty load data. Older names make the current host: "Dunmor 2"
// gives a host named "Dunmor 3", and "Arvane" gives "Arvane 3". The description stays empty for
// these rows.
TEST_F(FamilyMakers, TrackerRowsBuildTheirTrackersWithoutTheirData)
{
    struct Case
    {
        const char* name;
        const char* hostName;
        int instrument;
    };
    const Case cases[] = {{"Dunmor 3", "Dunmor 3", kInstrumentBass},
                          {"Dunmor 2", "Dunmor 3", kInstrumentBass},
                          {"Arvane 3", "Arvane 3", kInstrumentCello},
                          {"Arvane", "Arvane 3", kInstrumentCello}};
    for (const Case& c : cases)
    {
        const HostFamilyRow* row = FindHostFamilyRow(c.name, true);
        ASSERT_NE(row, nullptr) << c.name;
        ASSERT_NE(row->maker, nullptr) << c.name;
        // The temporary LoadData is gone once this statement ends, so a host or module that kept a
        // reference to it would be left dangling in the checks below.
        std::unique_ptr<VSTHostProcessor> made = row->maker(HostArguments{parent, engine, 4, LoadData{}, *row});
        auto* host = dynamic_cast<ModuleHostProcessor*>(made.get());
        ASSERT_NE(host, nullptr) << c.name;
        EXPECT_EQ(host->GetName(), c.hostName);
        juce::PluginDescription d;
        host->fillInPluginDescription(d);
        EXPECT_EQ(d.descriptiveName, "");
        auto* module = dynamic_cast<ThreadedOndrelModule*>(host->GetModule());
        ASSERT_NE(module, nullptr) << c.name;
        EXPECT_EQ(&module->api, host->GetModuleAPI());
        EXPECT_EQ(module->kind, kModuleKindTracker);
        // Building a tracker must not make it threaded by itself.
        EXPECT_FALSE(module->IsThreaded());
        // The instrument is read from the host's API and not from the module, so the maker has to
        // see to it that the API reports the right kind.
        EXPECT_EQ(host->GetModuleAPI()->GetInstrumentKind(), c.instrument) << c.name;
        // The instrument decides the tracker class: both bass names give a Dunmor2Module, both
        // cello names a Sorrin1Module with the note range 36 to 100.
        if (c.instrument == kInstrumentBass)
        {
            EXPECT_NE(dynamic_cast<Dunmor2Module*>(module), nullptr) << c.name;
        }
        else
        {
            auto* arvane = dynamic_cast<Sorrin1Module*>(module);
            ASSERT_NE(arvane, nullptr) << c.name;
            EXPECT_EQ(arvane->GetLowestNote(), 36);
            EXPECT_EQ(arvane->GetHighestNote(), 100);
        }
    }
}

// "Tube Amp" and "Tube Amp (HQ)" make the triode amp from the saved data on a
// host "Tube Amp"; "Clean Drive" makes the overdrive, which takes no data.
TEST_F(FamilyMakers, TheDriveRowsMakeTheTubeAmpAndTheOverdrive)
{
    // Drive and bass are set to values that are easy to tell from defaults, and mid is left out on
    // purpose.
    auto node = StateTextParser::Parse(std::string("state : S\n{\n   drive : 0.80\n   bass : 0.20\n}\n"));
    ASSERT_NE(node, nullptr);
    const LoadData data{node.get(), nullptr, nullptr};
    for (const char* name : {"Tube Amp", "Tube Amp (HQ)"})
    {
        const HostFamilyRow* row = FindHostFamilyRow(name, true);
        ASSERT_NE(row, nullptr) << name;
        ASSERT_NE(row->maker, nullptr) << name;
        std::unique_ptr<VSTHostProcessor> made = row->maker(HostArguments{parent, engine, 13, data, *row});
        auto* host = dynamic_cast<ModuleHostProcessor*>(made.get());
        ASSERT_NE(host, nullptr) << name;
        EXPECT_EQ(host->GetName(), "Tube Amp") << name;
        auto* amp = dynamic_cast<PreAmpModule*>(host->GetModule());
        ASSERT_NE(amp, nullptr) << name;
        EXPECT_EQ(&amp->api, host->GetModuleAPI());
        EXPECT_EQ(amp->kind, kModuleKindAudio);
        EXPECT_EQ(amp->GetDriveType(), AmpSetup::kTriode) << name;
        EXPECT_FLOAT_EQ(amp->GetSetting(PreAmpModule::kDrive), 0.80f) << name;
        EXPECT_FLOAT_EQ(amp->GetSetting(PreAmpModule::kBass), 0.20f) << name;
        // The saved text has no mid value, so the amp must keep 0.50 for it instead of falling to
        // zero.
        EXPECT_FLOAT_EQ(amp->GetSetting(PreAmpModule::kMid), 0.50f) << name;
    }
    const HostFamilyRow* row = FindHostFamilyRow("Clean Drive", true);
    ASSERT_NE(row, nullptr);
    ASSERT_NE(row->maker, nullptr);
    std::unique_ptr<VSTHostProcessor> made = row->maker(HostArguments{parent, engine, 13, data, *row});
    auto* host = dynamic_cast<ModuleHostProcessor*>(made.get());
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->GetName(), "Clean Drive");
    auto* overdrive = dynamic_cast<OverdriveModule*>(host->GetModule());
    ASSERT_NE(overdrive, nullptr);
    EXPECT_EQ(overdrive->kind, kModuleKindAudio);
    // The same saved data, with drive 0.80, was handed to the maker, so finding 0.1 here shows
    // that the overdrive did not take it over.
    EXPECT_FLOAT_EQ(overdrive->modulations[OverdriveModule::kDrive].x1, 0.1f);
}
