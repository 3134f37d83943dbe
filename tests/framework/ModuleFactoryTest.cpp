/*
 * Asks the factory for processors by description and by row name, and checks which host and module
 * come back or which error text and log line explain that none did. Most tests go through the
 * fixture's Create, where one error string serves as both input and output, or through Fails,
 * which starts with an empty error and expects no processor. Tests that check the module cast the
 * processor to a module host first and then look at the module inside it. Tests that need skins or
 * libraries on disk set up the folder first, because where a file lies decides whether it is
 * accepted. The hosted plug-in maker is registered outside the fixture, so a test that sets it has
 * to put it back.
 */
#include "FactoryTestSupport.h"

#include "engine/VSTHostProcessor.h"
#include "framework/CreateVST.h"
#include "framework/HostProcessorFamily.h"
#include "framework/HostedPluginModule.h"
#include "framework/ModuleAPIFactory.h"
#include "framework/ModuleFactory.h"
#include "framework/ModuleHostProcessor.h"
#include "framework/ModuleKinds.h"
#include "framework/SafeLoadPolicy.h"
#include "framework/Tonvik3Processor.h"
#include "instruments/samplers/SFZSamplerModule.h"
#include "modules/audio/BackingMediaModule.h"
#include "modules/audio/LoopMediaModule.h"
#include "modules/audio/MixerModule.h"
#include "core/StateTextNode.h"
#include "trackers/modules/Tonvik2Module.h"

#include <gtest/gtest.h>

#include <climits>

using factorytest::DataSubFolder;
using factorytest::Describe;
using factorytest::QuietLogger;
using factorytest::RecordingAPI;

namespace
{
// Each test gets a new fixture, so scanned plug-in lists, settings and log lines held by these
// members do not carry over to the next one.
class ModuleFactory : public ::testing::Test
{
protected:
    // The error is read as well as written: text already in it on entry stops most routes through
    // the factory, so a caller starts with an empty string unless it tests exactly that.
    std::unique_ptr<VSTHostProcessor> Create(const juce::PluginDescription& d, juce::String& error)
    {
        // The empty LoadData means no saved state. Tests that restore a state call the factory
        // themselves. Host number 7 is what the API of the made host reports later.
        return CreateProcessorForDescription(api, engine, d, LoadData{}, PluginHostID(7), error);
    }
    // The error text the description ends with (and no processor).
    std::string Fails(const juce::PluginDescription& d)
    {
        // Starts empty so that the text returned comes from this one call.
        juce::String error;
        auto made = Create(d, error);
        // EXPECT and not ASSERT, since ASSERT macros need a function that returns void. The text
        // is still returned when a processor was made by mistake.
        EXPECT_EQ(made, nullptr) << d.fileOrIdentifier;
        return error.toStdString();
    }

    // Declaration order matters: the engine is constructed with the logger, so the logger has to
    // come first and be destroyed after it. A processor made in a test body is gone before all
    // three.
    QuietLogger logger;
    OndrelEngine engine{logger};
    RecordingAPI api;
};

// The number stops at INT_MAX instead of wrapping: 4294967297 is 2^32 + 1 and would become 1 if
// cut to 32 bits. The id keeps its full 64 bits.
TEST(NumberedIdentifier, DigitsAndUnderscoreGiveNumberAndId)
{
    struct Case
    {
        // In rows with parsed false, n and id are fillers that are not compared.
        const char* text;
        bool parsed;
        int n;
        uint64_t id;
    };
    // What the rows pin down: a missing underscore gives id 0, leading zeros are read as decimal
    // (007_012 is 7 and 12), a second underscore ends the id (1_2_3 gives 2), and a sign, a space
    // before the underscore or a word makes the parse fail. 18446744073709551600 is 2^64 - 16,
    // hence the cast of -16.
    const Case cases[] = {
        {"1_42", true, 1, 42},
        {"100_7", true, 100, 7},
        {"0_42", true, 0, 42},
        {"1_0", true, 1, 0},
        {"12", true, 12, 0},
        {"007_012", true, 7, 12},
        {"1_12345678901234", true, 1, 12345678901234ull},
        {"1_2_3", true, 1, 2},
        {"1_18446744073709551615", true, 1, UINT64_MAX},
        {"1_18446744073709551600", true, 1, static_cast<uint64_t>(-16)},
        {"4294967297_5", true, INT_MAX, 5},
        {"1_-3", false, 0, 0},
        {"1 _42", false, 0, 0},
        {"Cabinet", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const Case& c : cases)
    {
        // Neither -1 nor 99 is expected by any row, so a parser that returned true without writing
        // its outputs would be caught.
        int n = -1;
        uint64_t id = 99;
        EXPECT_EQ(ParseNumberedIdentifier(c.text, n, id), c.parsed) << c.text;
        // What the outputs hold after a failed parse is left open.
        if (c.parsed)
        {
            EXPECT_EQ(n, c.n) << c.text;
            EXPECT_EQ(id, c.id) << c.text;
        }
    }
}

// Identifiers that parse as number and id, such as 0_42, and plain words that match no row end in
// the same sentence, with the identifier repeated exactly as given.
TEST_F(ModuleFactory, UnknownBuiltInNamesAreNotAvailable)
{
    for (const char* identifier : {"0_42", "1_0", "5_5", "Nothing Like It", "bass filter"})
        EXPECT_EQ(Fails(Describe("Built-in", identifier)),
                  "The " + std::string(identifier) + " module isn't available yet.");
}

TEST_F(ModuleFactory, FamilyNamesWhoseModuleIsNotBuiltAreNotAvailableWhateverTheFormat)
{
    for (const HostFamilyRow* row : {FindHostFamilyRow("Sustain", true), FindHostFamilyRow("MIDI Output", false)})
    {
        // Stops here on a missing row, because the next line reads through the pointer.
        ASSERT_NE(row, nullptr);
        if (row->maker != nullptr)
            continue; // built by now: its own tests cover it
        // VST3 is included to show that a family name is recognised before the format is looked
        // at: otherwise this description would end in the text about the scanned plug-in list.
        for (const char* format : {"Built-in", "", "VST3"})
            EXPECT_EQ(Fails(Describe(format, row->name)),
                      "The " + std::string(row->name) + " module isn't available yet.")
                << format;
    }
}

// "Mixer" is made from its description only (never by name alone), on a
// plain module host that reports the row's name pair, from its saved state.
TEST_F(ModuleFactory, TheMixerIsMadeFromItsDescriptionWithItsState)
{
    // Sets one gain and nothing else. Slot 0 must then read 0.30, while slot 1 must read 0.7, a
    // value that is not in this text and so comes from the module itself.
    const std::string text = "state : S\n{\n   chainA :\n   {\n      gain : 0.30\n   }\n}\n";
    const std::unique_ptr<StateTextNode> state = StateTextParser::Parse(text);
    ASSERT_NE(state, nullptr);
    LoadData data;
    // LoadData holds a bare pointer, so the parsed tree must outlive every creation that reads it.
    // Both rounds of the loop load from the same tree.
    data.state = state.get();
    for (const char* format : {"Built-in", ""})
    {
        juce::String error;
        auto made =
            CreateProcessorForDescription(api, engine, Describe(format, "Mixer"), data, PluginHostID(26), error);
        // A dynamic_cast of a null pointer gives null, so a creation that failed also lands on the
        // ASSERT below, which prints the error text.
        auto* host = dynamic_cast<ModuleHostProcessor*>(made.get());
        ASSERT_NE(host, nullptr) << format << ": " << error;
        EXPECT_EQ(error, "");
        EXPECT_EQ(host->GetName(), "Mixer");
        auto* mixer = dynamic_cast<Mixer::MixerModule*>(host->GetModule());
        ASSERT_NE(mixer, nullptr);
        EXPECT_EQ(mixer->kind, kModuleKindAudio);
        EXPECT_FLOAT_EQ(float(mixer->modulations[0].Value()), 0.30f);
        EXPECT_FLOAT_EQ(float(mixer->modulations[1].Value()), 0.7f);
    }
    // The same name and state that just worked give nothing by this route, which takes no
    // description.
    EXPECT_EQ(CreateModuleProcessorByName(api, "Mixer", data, engine, PluginHostID(26)), nullptr);
}

// The media players are made from their descriptions only, on plain module
// hosts named as their rows say.
TEST_F(ModuleFactory, TheMediaPlayersAreMadeFromTheirDescriptions)
{
    struct Case
    {
        const char* name;
        const char* hostName;
        bool loop;
    };
    // Two names share one row result: Media Player gives a host that calls itself Backing Track.
    // The name reported by a host is therefore not always the identifier it was asked for.
    const Case cases[] = {{"Backing Track", "Backing Track", false},
                          {"Media Player", "Backing Track", false},
                          {"Backing Loop", "Backing Loop", true}};
    for (const Case& c : cases)
    {
        juce::String error;
        auto made = Create(Describe("Built-in", c.name), error);
        auto* host = dynamic_cast<ModuleHostProcessor*>(made.get());
        ASSERT_NE(host, nullptr) << c.name << ": " << error;
        EXPECT_EQ(host->GetName(), c.hostName);
        // Both casts are checked in each round, so the two player classes must stay unrelated: if
        // one derived from the other, a module would pass as both.
        EXPECT_EQ(dynamic_cast<LoopMediaModule*>(host->GetModule()) != nullptr, c.loop) << c.name;
        EXPECT_EQ(dynamic_cast<BackingMediaModule*>(host->GetModule()) != nullptr, !c.loop) << c.name;
        EXPECT_EQ(host->GetModule()->kind, kModuleKindMidi) << c.name;
        EXPECT_EQ(CreateModuleProcessorByName(api, c.name, LoadData{}, engine, PluginHostID(7)), nullptr);
    }
}

// Mixer is the telling case, because it builds without trouble when the error is empty. Here the
// earlier text alone must stop it, and that text must come back unchanged and not be replaced by a
// newer message.
TEST_F(ModuleFactory, ErrorOnEntryStopsEverythingButTheNameTable)
{
    for (const char* identifier : {"Mixer", "0_42", "Cabinet"})
    {
        juce::String error = "earlier trouble";
        EXPECT_EQ(Create(Describe("Built-in", identifier), error), nullptr);
        EXPECT_EQ(error, "earlier trouble") << identifier;
    }
    // A name of the table still builds its module, and the error stays.
    juce::String error = "earlier trouble";
    // Sustain is found in the name table, which is consulted before the error is looked at.
    EXPECT_NE(Create(Describe("Built-in", "Sustain"), error), nullptr);
    EXPECT_EQ(error, "earlier trouble");
}

// One error string runs through the first three creations. Each has to leave it empty, or the next
// would be stopped by the text left over.
TEST_F(ModuleFactory, SampleBanksAndOutsidePluginsAreToldApartByFormat)
{
    // A relative SFZ identifier still goes to the sampler; the same file under
    // the module-host formats goes to the outside plug-in path.
    juce::String error;
    // Format SFZ is enough here: the identifier is neither absolute nor an existing path that the
    // test has set up.
    auto relative = Create(Describe("SFZ", "Strings.sfz"), error);
    auto* sampler = dynamic_cast<ModuleHostProcessor*>(relative.get());
    ASSERT_NE(sampler, nullptr) << error;
    EXPECT_NE(dynamic_cast<SFZSamplerModule*>(sampler->GetModule()), nullptr);
    // The bank ending sits in the middle of this path, with a further name behind it, and the
    // description still leads to a module host.
    auto grouped = Create(Describe("", "/banks/Strings.sfz/Legato"), error);
    ASSERT_NE(dynamic_cast<ModuleHostProcessor*>(grouped.get()), nullptr) << error;
    EXPECT_EQ(error, "");
    // A "LOOP" description: the loop player on a host named by the path.
    auto loop = Create(Describe("LOOP", "/loops/a.wav"), error);
    auto* loopHost = dynamic_cast<ModuleHostProcessor*>(loop.get());
    ASSERT_NE(loopHost, nullptr) << error;
    EXPECT_EQ(loopHost->GetName(), "/loops/a.wav");
    EXPECT_NE(dynamic_cast<LoopMediaModule*>(loopHost->GetModule()), nullptr);
    EXPECT_EQ(error, "");
    // The path that format SFZ or an empty format would send to the sampler is looked up in the
    // scanned list under NHX, and fails there.
    const std::string nhx = Fails(Describe("NHX", "/banks/Strings.sfz", "Strings"));
    EXPECT_NE(nhx.find("not in the scanned plug-in list"), std::string::npos) << nhx;
    // The refusal is logged once, and the creations before it add no line for this path.
    EXPECT_EQ(api.CountLines("/banks/Strings.sfz"), 1);
}

// "Corpler", an absolute ".sfz" or ".caf" path and format "SFZ" make the SFZ
// sampler on a plain module host named after the identifier, with the path
// as its bank (empty for "Corpler").
TEST_F(ModuleFactory, TheSamplerIsMadeForCorplerBankPathsAndFormatSFZ)
{
    struct Case
    {
        const char* format;
        const char* identifier;
        const char* bank;
    };
    // Either the format or the ending is enough. A .caf path goes to the sampler even under VST3,
    // and under SFZ an .exs name does too, although that ending is not one that selects the
    // sampler by itself. Corpler selects it by name and so has no path to keep.
    const Case cases[] = {
        {"Built-in", "Corpler", ""},
        {"", "Corpler", ""},
        {"", "/banks/Strings.sfz", "/banks/Strings.sfz"},
        {"VST3", "/banks/Piano_consolidated.caf", "/banks/Piano_consolidated.caf"},
        {"SFZ", "Strings.exs", "Strings.exs"},
    };
    for (const Case& c : cases)
    {
        juce::String error;
        auto made = Create(Describe(c.format, c.identifier), error);
        auto* host = dynamic_cast<ModuleHostProcessor*>(made.get());
        ASSERT_NE(host, nullptr) << c.identifier << ": " << error;
        EXPECT_EQ(error, "") << c.identifier;
        EXPECT_EQ(host->GetName(), c.identifier);
        auto* sampler = dynamic_cast<SFZSamplerModule*>(host->GetModule());
        ASSERT_NE(sampler, nullptr) << c.identifier;
        EXPECT_EQ(sampler->GetBankPath(), c.bank) << c.identifier;
        EXPECT_EQ(sampler->kind, kModuleKindInstrument);
        // Right after creation the sampler knows its path but holds no groups, and the empty error
        // shows that this does not count as a failure.
        EXPECT_TRUE(sampler->GetBank().groups.empty()) << c.identifier;
    }
}

// Module libraries ----------------------------------------------------------

TEST_F(ModuleFactory, ModuleLibraryWithoutIdentifierGivesNothing)
{
    // No processor and no text: a caller that only looks at the error can't tell that nothing was
    // made.
    EXPECT_EQ(Fails(Describe("Velmar", "")), "");
}

// Covers three outcomes: a library in the folder is loaded, a name missing from the folder gives a
// bypassed host with no refusal, and anything that leads out of the folder gives no processor at
// all.
TEST_F(ModuleFactory, ModuleLibrariesLoadOnlyFromTheModuleLibraryFolder)
{
    DataSubFolder modules(kModuleLibraryFolder);
    ASSERT_TRUE(modules.folder.createDirectory());
    const juce::File built(TONVIK_TEST_MODULE_LIBRARY);
    // Works on a copy, so that the built library at its own path can serve below as one lying
    // outside the folder.
    ASSERT_TRUE(built.copyFileTo(modules / "Echo.so"));

    // The full path and the bare file name must reach the same library, and both hosts are named
    // by the file name alone.
    for (const juce::String& identifier : {(modules / "Echo.so").getFullPathName(), juce::String("Echo.so")})
    {
        juce::String error;
        auto made = Create(Describe("Velmar", identifier), error);
        auto* host = dynamic_cast<ModuleHostProcessor*>(made.get());
        ASSERT_NE(host, nullptr) << identifier << " " << error;
        EXPECT_NE(host->GetModule(), nullptr);
        EXPECT_EQ(host->GetName(), "Echo.so");
        EXPECT_TRUE(error.isEmpty());
    }

    // A library that is not there: a host without a module, nothing loaded.
    {
        juce::String error;
        auto made = Create(Describe("Velmar", "Missing.so"), error);
        ASSERT_NE(made, nullptr);
        EXPECT_TRUE(made->IsBypassed());
    }

    // Anywhere else: refused and logged with the path.
    const juce::File outsideLink = modules / "Linked.so";
    // The link itself lies in the module folder but its target does not. It must be refused, so a
    // check on the written path would not be enough: the link has to be followed.
    ASSERT_TRUE(built.createSymbolicLink(outsideLink, true));
    // Five ways to lead outside: the full path of the built library, a climb with "..", a climb
    // through another folder that ends at an Echo.so beside the module folder instead of the copy
    // in it, and the link by bare name and by full path.
    const juce::String refused[] = {built.getFullPathName(), "../" + built.getFileName(),
                                    (modules / "../Preferences/../Echo.so").getFullPathName(), "Linked.so",
                                    outsideLink.getFullPathName()};
    for (const juce::String& identifier : refused)
    {
        const std::string error = Fails(Describe("Velmar", identifier));
        // The message tells the user which folder is accepted, so it must hold the full path of
        // that folder.
        EXPECT_NE(error.find("only loaded from " + modules.folder.getFullPathName().toStdString()), std::string::npos)
            << error;
        // The log keeps the identifier as it was written in the description, not the path it
        // resolves to.
        EXPECT_EQ(api.CountLines(identifier.toStdString()), 1) << identifier;
    }
}

// Outside plug-ins ----------------------------------------------------------

TEST_F(ModuleFactory, OutsidePluginsOutsideTheScannedListAreRefusedAndLogged)
{
    const juce::PluginDescription synth = Describe("VST3", "/tmp/nowhere/Evil.vst3", "Evil");
    const std::string error = Fails(synth);
    EXPECT_EQ(error, "The plug-in \"Evil\" is not in the scanned plug-in list: scan for plug-ins, then load it again.");
    EXPECT_EQ(
        api.CountLines("Refused to load a plug-in that is not in the scanned plug-in list: /tmp/nowhere/Evil.vst3"), 1);
    // Calling back() on an empty vector is undefined, so the test ends here when nothing was
    // recorded.
    ASSERT_FALSE(api.forced.empty());
    EXPECT_TRUE(api.forced.back());

    // Listed under another format does not count either.
    juce::PluginDescription listed = synth;
    // File and name stay the same and only the format differs, so a match on the path alone would
    // let this plug-in through.
    listed.pluginFormatName = "VST";
    engine.GetPluginList(1).addType(listed);
    EXPECT_NE(Fails(synth).find("not in the scanned plug-in list"), std::string::npos);
}

// Being in the list gets the description past the refusal, and creation then fails for a different
// reason. The count of zero at the end shows that the two failures are kept apart in the log.
TEST_F(ModuleFactory, ScannedPluginThatCannotBeCreatedSaysSo)
{
    juce::PluginDescription gone = Describe("VST3", "/tmp/nowhere/Gone.vst3", "Gone");
    engine.GetPluginList(0).addType(gone);
    const std::string error = Fails(gone);
    // The text depends on whether a hosted plug-in maker is registered in this test program. With
    // one, the message comes from further down the route, so it is only required not to be empty.
    if (GetHostedPluginModuleMaker() == nullptr)
        EXPECT_EQ(error, "Outside plug-ins can't be hosted in a rack slot in this build yet: \"Gone\" was not loaded.");
    else
        EXPECT_FALSE(error.empty());
    EXPECT_EQ(api.CountLines("Refused"), 0);
}

TEST_F(ModuleFactory, SandboxedEditionExplainsWhyPluginsFail)
{
    // Set before the creation, because the refusal text is put together during that call. The
    // usual reason must stay in the message, with the sandbox explanation added after it.
    api.sandboxed = true;
    const std::string error = Fails(Describe("VST", "/tmp/nowhere/Evil.so", "Evil"));
    EXPECT_NE(error.find("not in the scanned plug-in list"), std::string::npos);
    EXPECT_NE(error.find("sandbox"), std::string::npos) << error;
    // The explanation is a sentence of its own.
    EXPECT_NE(error.find(". The sandboxed edition"), std::string::npos) << error;
    // Two full stops in a row would mean that the first sentence already ended in one when the
    // explanation was joined on.
    EXPECT_EQ(error.find(".."), std::string::npos) << error;
}

// Skins ---------------------------------------------------------------------

TEST_F(ModuleFactory, SkinStepsReportEachFailure)
{
    // Walks through the steps in order: find the file below the Skins folder, read the plug-in
    // name that follows "skin :", then look for that plug-in. The name in the last message, BIG
    // SYNTH, is the one from the skin file in capitals, not the name in the description.
    DataSubFolder skins(kSkinsFolder);
    // create() also makes the missing parent folders, which the write on the next line needs.
    // Plain.skin can then be written directly.
    ASSERT_TRUE((skins / "Dark/Night.skin").create().wasOk());
    ASSERT_TRUE((skins / "Dark/Night.skin").replaceWithText("skin : \"Big Synth\"\n{ colour : 3 }\n"));
    ASSERT_TRUE((skins / "Plain.skin").replaceWithText("skin { colour : 3 }\n"));

    // Unreadable, or not below the Skins folder (refused and logged).
    EXPECT_EQ(Fails(Describe("Skin", "Skins/Missing.skin")), "Error loading skin file");
    // The file exists and holds a proper skin line, so its place is the reason for the failure and
    // not its content. The user sees the same text as for a missing file, and the log line is what
    // tells the two apart.
    const juce::File outside = hosttest::DataFolder().getChildFile("Outside.skin");
    ASSERT_TRUE(outside.replaceWithText("skin : \"Big Synth\"\n"));
    for (const juce::String& identifier :
         {juce::String("Skins/../Outside.skin"), outside.getFullPathName(), juce::String("Outside.skin")})
    {
        EXPECT_EQ(Fails(Describe("Skin", identifier)), "Error loading skin file") << identifier;
        EXPECT_EQ(api.CountLines("Refused to load a skin from outside the Skins folder: " + identifier.toStdString()),
                  1);
    }
    // Lies directly in the data folder, which the tests of the program share, so it is removed by
    // hand.
    outside.deleteFile();

    // The named plug-in is not installed.
    EXPECT_EQ(Fails(Describe("Skin", "Skins/Dark/Night.skin", "Dark/Night")),
              "This patch could not be loaded, since BIG SYNTH has not been installed.");

    // Without ":" after the first token the entry is an outside plug-in.
    const std::string plain = Fails(Describe("Skin", "Skins/Plain.skin", "Plain"));
    // The skin file was found, but the description is then treated like any other outside plug-in
    // and meets the check against the scanned list.
    EXPECT_NE(plain.find("not in the scanned plug-in list"), std::string::npos) << plain;
}

// A module standing in for the hosted plug-in module.
OndrelModule* MakeStandInModule(const HostedPluginModuleArguments& a)
{
    // Built on the API passed in with the arguments. It is an ordinary module and hosts no
    // plug-in, which is what makes the skinned plug-in fail to come up in the next test.
    return new moduletest::PlainModule(a.hostApi, 0);
}

// The skin names Big Synth and the scanned list has an entry of that name, so the search succeeds
// and the failure comes after it. The message then carries the path of the list entry, not that of
// the skin.
TEST_F(ModuleFactory, SkinnedPluginThatCannotBeInstantiatedIsNamed)
{
    // Without a maker the factory has no way to host an outside plug-in, and the test would not
    // get as far as the step it is about.
    SetHostedPluginModuleMaker(MakeStandInModule);
    DataSubFolder skins(kSkinsFolder);
    ASSERT_TRUE((skins / "Night.skin").create().wasOk());
    ASSERT_TRUE((skins / "Night.skin").replaceWithText("skin : \"Big Synth\"\n"));
    juce::PluginDescription big = Describe("VST3", "/tmp/nowhere/Big.vst3", "Big Synth");
    engine.GetPluginList(0).addType(big);
    EXPECT_EQ(Fails(Describe("Skin", "Skins/Night.skin", "Night")),
              "Could not find skinned plugin: /tmp/nowhere/Big.vst3");
    // The maker is not part of the fixture and would stay registered for later tests.
    // ScannedPluginThatCannotBeCreatedSaysSo, for one, expects a different text depending on it.
    SetHostedPluginModuleMaker(nullptr);
}
} // namespace

namespace
{
// Unlike Mixer, Chain can be made by name alone as well as from a description.
TEST_F(ModuleFactory, ChainIsMadeByNameWithItsModuleOnTheHostsOwnApi)
{
    for (const char* format : {"Built-in", ""})
    {
        juce::String error;
        auto made = Create(Describe(format, "Chain"), error);
        auto* host = dynamic_cast<ModuleHostProcessor*>(made.get());
        ASSERT_NE(host, nullptr) << error;
        EXPECT_EQ(host->GetName(), "Chain");
        ASSERT_NE(host->GetModule(), nullptr);
        // The addresses are compared: the module must use the very API object its host owns, not
        // the parent API given to the factory.
        EXPECT_EQ(&host->GetModule()->api, host->GetModuleAPI());
        EXPECT_EQ(host->GetModuleAPI()->GetHost().host, 7);
        EXPECT_TRUE(error.isEmpty());
    }
    // The name table is tried even when an error is already set.
    juce::String error = "earlier trouble";
    EXPECT_NE(CreateModuleProcessorByName(api, "Chain", LoadData{}, engine, PluginHostID(3)), nullptr);
    EXPECT_NE(Create(Describe("Built-in", "Chain"), error), nullptr);
    // Names are matched with their case, so the lower-case spelling finds no row.
    EXPECT_EQ(CreateModuleProcessorByName(api, "chain", LoadData{}, engine, PluginHostID(3)), nullptr);
}
} // namespace

namespace
{
// The older name leads to the same processor, and the host reports Tonvik 3 whichever name was
// asked for.
TEST_F(ModuleFactory, GuitarTrackerIsMadeByBothNamesAsTonvik3)
{
    for (const char* name : {"Tonvik 3", "Tonvik 2"})
    {
        juce::String error;
        auto made = Create(Describe("Built-in", name), error);
        auto* host = dynamic_cast<Tonvik3Processor*>(made.get());
        ASSERT_NE(host, nullptr) << name << ": " << error;
        EXPECT_TRUE(error.isEmpty()) << error;
        EXPECT_EQ(host->GetName(), "Tonvik 3");
        auto* module = dynamic_cast<Tonvik2Module*>(host->GetModule());
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(&module->api, host->GetModuleAPI());
        // GetKind() and the kind field are separate values and are checked separately.
        EXPECT_EQ(module->GetKind(), 10);
        EXPECT_EQ(module->kind, kModuleKindTracker);
        // No threading setting has been stored in this test, so the tracker starts without
        // threads.
        EXPECT_FALSE(module->IsThreaded());
    }
    EXPECT_NE(CreateModuleProcessorByName(api, "Tonvik 3", LoadData{}, engine, PluginHostID(3)), nullptr);
}

TEST_F(ModuleFactory, GuitarTrackerThreadsFromTheStartOnlyForTheExactSetting)
{
    // The second row differs by one trailing space, so neither a prefix match nor a trimmed
    // comparison would pass.
    const std::pair<const char*, bool> cases[] = {
        {"force multithreading", true}, {"force multithreading ", false}, {"", false}};
    for (const auto& c : cases)
    {
        // Has to be in place before Create, since the module is asked right after it is made. Each
        // round makes a new module.
        api.settings["threading"] = c.first;
        juce::String error;
        auto made = Create(Describe("Built-in", "Tonvik 3"), error);
        auto* host = dynamic_cast<ModuleHostProcessor*>(made.get());
        ASSERT_NE(host, nullptr);
        auto* module = dynamic_cast<Tonvik2Module*>(host->GetModule());
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(module->IsThreaded(), c.second) << c.first;
    }
    api.settings.erase("threading");
}

// Calls the factory by name directly, because the fixture's Create has no way to pass a state.
TEST_F(ModuleFactory, GuitarTrackerStartsFromItsSavedState)
{
    const auto state = StateTextParser::Parse("state : Tonvik2Module\n{\npolyphony : 1\nbends : yes\n}\n");
    LoadData data;
    // Only the pointer is handed over, so the parsed tree stays alive in this function for the
    // whole creation.
    data.state = state.get();
    auto made = CreateModuleProcessorByName(api, "Tonvik 3", data, engine, PluginHostID(4));
    auto* host = dynamic_cast<ModuleHostProcessor*>(made.get());
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->GetModule()->modulations[1].Value(), 0.0);
}
} // namespace
