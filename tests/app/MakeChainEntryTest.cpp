/*
 * Tests how an entry name turns into a loaded module. ChainEntryRequest::Read sorts the name into
 * a form and derives the description, state text and record name from it; MakeChainEntry takes the
 * same names, loads into a numbered host and returns an error text that is empty on success. The
 * load tests compare two places, the player's host record and the controller's slot, which can
 * differ after a failure: the record is emptied while the old module stays. Module ids come from a
 * counter that runs on for the whole process, so exact values are checked in a fresh process and
 * elsewhere ids are compared with each other or with 0.
 */
#include "RackTestSupport.h"

#include "app/ChainEntryRequest.h"
#include "core/StateTextNode.h"
#include "engine/OndrelEngine.h"
#include "core/Texture.h"
#include "framework/ModuleHostProcessor.h"
#include "framework/SafeLoadPolicy.h"
#include "instruments/samplers/SFZSamplerModule.h"

#include <cstdlib>

using namespace apptest;
using Form = ChainEntryRequest::Form;

using MakeChainEntry = ControllerTest;

TEST_F(MakeChainEntry, NameFormsTurnIntoDescriptionsAndStates)
{
    struct Case
    {
        const char* name;
        Form form;
        const char* format;
        // Mostly the name as given. An ".EXS" ending becomes lower case while ".SFZ" keeps its
        // spelling, a prefixed form gives the module's own name, and a numbered form drops leading
        // zeros: "(007_012)" becomes "7_12".
        const char* identifier;
        const char* moduleName;
        // Carries the part of the name that the module itself must act on. A bank name is split at
        // the first slash after its extension, so "a.sfz/b.sfz/c" gives the group "b.sfz/c". A
        // backing track also gets its file's parent folder.
        const char* stateText;
        // Prefixed forms keep the whole name. A numbered form keeps the text before the bracket,
        // "Room" for "Room (3_99)", or the whole name if there is none. The other forms leave it
        // empty.
        const char* recordName;
        // False for the four prefixed forms and true for the rest of the table.
        bool loading;
    };
    // Extensions match in either case, but prefixes do not: "reverb:hall.wav" is a catalogue name.
    // The first prefix decides, so "Cabinet:Reverb:x" is a cabinet whose file is "Reverb:x". Both
    // numbers in brackets must be real and the first not 0, which is why "(0_5)" and "(12_x)" fall
    // through to the catalogue.
    const Case cases[] = {
        {"Strings.EXS/Legato", Form::SampleBank, "SFZ", "Strings.exs", "Strings.exs",
         "{ layer0 : { group : \"Legato\" } }", "", true},
        {"a.sfz/b.sfz/c", Form::SampleBank, "SFZ", "a.sfz", "a.sfz", "{ layer0 : { group : \"b.sfz/c\" } }", "", true},
        {"Bank.SFZ", Form::SampleBank, "SFZ", "Bank.SFZ", "Bank.SFZ", "", "", true},
        {"Echo.DYLIB", Form::ModuleLibrary, "Velmar", "Echo.DYLIB", "Echo.DYLIB", "", "", true},
        {"Echo.so", Form::ModuleLibrary, "Velmar", "Echo.so", "Echo.so", "", "", true},
        {"Cello.stereo", Form::Instrument, "DEDA", "Cello.stereo", "Cello.stereo", "", "", true},
        {"Backing:/music/song.wav", Form::BackingTrack, "Built-in", "Backing Track", "Backing:/music/song.wav",
         "{ file : \"/music/song.wav\"\n folder : \"/music\"}", "Backing:/music/song.wav", false},
        {"Reverb:Hall.wav", Form::Reverb, "Built-in", "Reverb", "Reverb:Hall.wav", "{ file : \"Hall.wav\" }",
         "Reverb:Hall.wav", false},
        {"Cabinet:Reverb:x", Form::Cabinet, "Built-in", "Cabinet", "Cabinet:Reverb:x", "{ file : \"Reverb:x\" }",
         "Cabinet:Reverb:x", false},
        {"Tuning:just.scl", Form::Tuning, "Built-in", "Retuning", "Tuning:just.scl", "{ file : \"just.scl\" }",
         "Tuning:just.scl", false},
        {"(007_012)", Form::Numbered, "Built-in", "7_12", "(007_012)", "", "(007_012)", true},
        {"Room (3_99)", Form::Numbered, "Built-in", "3_99", "Room (3_99)", "", "Room", true},
        // Not the forms they resemble: catalogue names.
        {"reverb:hall.wav", Form::Catalogue, "", "reverb:hall.wav", "reverb:hall.wav", "", "", true},
        {"Echo (0_5)", Form::Catalogue, "", "Echo (0_5)", "Echo (0_5)", "", "", true},
        {"Echo (12_x)", Form::Catalogue, "", "Echo (12_x)", "Echo (12_x)", "", "", true},
        {"Chain", Form::Catalogue, "", "Chain", "Chain", "", "", true},
    };
    auto controller = MakeController();
    for (const Case& c : cases)
    {
        const ChainEntryRequest request = ChainEntryRequest::Read(c.name, *controller->GetEngine());
        EXPECT_EQ(request.form, c.form) << c.name;
        EXPECT_EQ(request.description.pluginFormatName, c.format) << c.name;
        EXPECT_EQ(request.description.fileOrIdentifier, c.identifier) << c.name;
        EXPECT_EQ(request.moduleName, c.moduleName) << c.name;
        EXPECT_EQ(request.stateText, c.stateText) << c.name;
        EXPECT_EQ(request.recordName, c.recordName) << c.name;
        EXPECT_EQ(request.raisesLoading, c.loading) << c.name;
        EXPECT_EQ(request.error, "") << c.name;
    }
    EXPECT_EQ(ChainEntryRequest::Read("Room (3_99)", *controller->GetEngine()).description.name, "Room");
    // A bare file name is refused already while reading, whereas the absolute path in the table
    // gave no error.
    EXPECT_EQ(ChainEntryRequest::Read("Backing:song.wav", *controller->GetEngine()).error,
              "Backing track loading with no file!");
}

TEST_F(MakeChainEntry, CatalogueEntriesAreFoundAndMarked)
{
    auto controller = MakeController();
    controller->ScanForPlugins(); // builds the catalogue
    OndrelEngine& engine = *controller->GetEngine();
    const ChainEntryRequest reverb = ChainEntryRequest::Read("Reverb", engine);
    const ChainEntryRequest chain = ChainEntryRequest::Read("Chain", engine);
    const ChainEntryRequest unknown = ChainEntryRequest::Read("No Such Module", engine);
    EXPECT_FALSE(unknown.found);
    EXPECT_FALSE(unknown.IsCatalogued());
    // The built-in reverb is listed but never counts as catalogued.
    if (reverb.found)
    {
        EXPECT_FALSE(reverb.IsCatalogued());
    }
    juce::PluginDescription listed;
    // The engine is asked directly first, under both indexes, so the check on the request applies
    // just when the scan really listed a Chain.
    if (engine.FindPlugin(0, "Chain", listed) || engine.FindPlugin(1, "Chain", listed))
    {
        EXPECT_TRUE(chain.found && chain.IsCatalogued());
    }
}

TEST_F(MakeChainEntry, LoadsIntoTheHostAndFillsItsRecord)
{
    auto controller = MakeController();
    OndrelPlayer& player = *controller->GetPlayer();
    EXPECT_EQ(controller->MakeChainEntry(100, "Chain", LoadData{}, false), "No host");
    EXPECT_EQ(controller->MakeChainEntry(-1, "Chain", LoadData{}, false), "No host");

    // 99 is the last valid host, next to the refused 100. It is loaded right before host 5 so that
    // the two ids must be consecutive.
    EXPECT_EQ(controller->MakeChainEntry(99, "Chain", LoadData{}, false), "");
    EXPECT_EQ(controller->MakeChainEntry(5, "Chain", LoadData{}, false), "");
    const HostEntry& record = player.GetHost(5);
    EXPECT_EQ(record.slotIndex.load(), 5);
    EXPECT_EQ(record.moduleId.load(), player.GetHost(99).moduleId.load() + 1);
    EXPECT_EQ(record.name, "Chain");
    EXPECT_FALSE(record.active.load());
    ASSERT_NE(controller->GetSlot(5), nullptr);
    PanelAppearance panel;
    // The module is asked for its panel style again, to show that the width in the record is the
    // one the module reports.
    controller->GetSlot(5)->GetPanelStyle(panel, 5, 4);
    EXPECT_EQ(record.panelWidth, panel.width);

    // Loading again into the same host gives a new id.
    const int32_t first = record.moduleId.load();
    // record is a reference and follows the reload, while first was copied beforehand and keeps
    // the old id.
    EXPECT_EQ(controller->MakeChainEntry(5, "Chain", LoadData{}, false), "");
    EXPECT_GT(record.moduleId.load(), first);
}

TEST_F(MakeChainEntry, FailuresLeaveTheHostRecordEmpty)
{
    struct Case
    {
        const char* name;
        const char* error;
    };
    // The rows fail for different reasons: a name the catalogue lacks, a well-formed number whose
    // module is not available, and a backing file without a full path.
    const Case cases[] = {
        {"Nothing Like It",
         "The plug-in \"Nothing Like It\" is not in the scanned plug-in list: scan for plug-ins, then load it again."},
        {"(007_012)", "The 7_12 module isn't available yet."},
        {"Backing:relative.wav", "Backing track loading with no file!"},
    };
    auto controller = MakeController();
    OndrelPlayer& player = *controller->GetPlayer();
    for (const Case& c : cases)
    {
        // Each row begins with a loaded Chain, so the empty record afterwards is the work of the
        // failed load and the slot has a module that can stay.
        ASSERT_EQ(controller->MakeChainEntry(7, "Chain", LoadData{}, false), "");
        EXPECT_EQ(controller->MakeChainEntry(7, c.name, LoadData{}, false), c.error);
        EXPECT_EQ(player.GetHost(7).moduleId.load(), 0) << c.name;
        EXPECT_EQ(player.GetHost(7).name, "") << c.name;
        EXPECT_FALSE(player.GetHost(7).active.load()) << c.name;
        // Without clearFirst the module that was there stays.
        ASSERT_NE(controller->GetSlot(7), nullptr) << c.name;
    }
}

// The bank form reaches the sampler: an ".exs" instrument gives it an empty
// bank (the group named after the slash is not there), so it shows its banner
// and sounds nothing.
TEST_F(MakeChainEntry, AnExsBankEntryMakesTheSamplerWithAnEmptyBank)
{
    auto controller = MakeController();
    OndrelPlayer& player = *controller->GetPlayer();
    // A Chain is loaded first, so finding the sampler later shows that the entry replaced what was
    // there.
    ASSERT_EQ(controller->MakeChainEntry(7, "Chain", LoadData{}, false), "");
    EXPECT_EQ(controller->MakeChainEntry(7, "Strings.EXS/Legato", LoadData{}, false), "");
    EXPECT_NE(player.GetHost(7).moduleId.load(), 0);
    // The slot holds a wrapper, and the sampler is reached through it. These raw pointers do not
    // own anything and stay valid just as long as the slot keeps its module.
    auto* host = dynamic_cast<ModuleHostProcessor*>(controller->GetSlot(7).get());
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->GetName(), "Strings.exs");
    auto* sampler = dynamic_cast<SFZSamplerModule*>(host->GetModule());
    ASSERT_NE(sampler, nullptr);
    EXPECT_TRUE(sampler->GetBank().groups.empty());
    EXPECT_EQ(sampler->GetLayerLabel(0), "");
    ASSERT_NE(sampler->GetBannerTexture(), nullptr);
    EXPECT_TRUE(sampler->GetBannerTexture()->HasLabel("SAMPLER IS UNDER CONSTRUCTION!"));
}

TEST_F(MakeChainEntry, PrefixedFormsKeepTheWholeNameInTheRecord)
{
    auto controller = MakeController();
    OndrelPlayer& player = *controller->GetPlayer();
    // The test supplies no "Hall.wav", and the entry is still expected to load without an error.
    EXPECT_EQ(controller->MakeChainEntry(31, "Reverb:Hall.wav", LoadData{}, false), "");
    EXPECT_EQ(player.GetHost(31).name, "Reverb:Hall.wav");
    EXPECT_NE(player.GetHost(31).moduleId.load(), 0);
}

TEST_F(MakeChainEntry, EmptyNameAndMpeGuitar)
{
    auto controller = MakeController();
    OndrelPlayer& player = *controller->GetPlayer();
    ASSERT_EQ(controller->MakeChainEntry(12, "Chain", LoadData{}, false), "");
    const int32_t id = player.GetHost(12).moduleId.load();

    // This name reports success but loads nothing. The unchanged id proves it, since a reload
    // would have taken a new one.
    EXPECT_EQ(controller->MakeChainEntry(12, "MPE Guitar", LoadData{}, false), "");
    EXPECT_EQ(player.GetHost(12).moduleId.load(), id);
    EXPECT_NE(controller->GetSlot(12), nullptr);

    player.GetParameterBlock(12)[3].SetValue(0.25);
    // An empty name is a request to empty the host, not an error: the module goes and the id
    // returns to 0.
    EXPECT_EQ(controller->MakeChainEntry(12, "", LoadData{}, false), "");
    EXPECT_EQ(controller->GetSlot(12), nullptr);
    EXPECT_EQ(player.GetHost(12).moduleId.load(), 0);
    EXPECT_FLOAT_EQ(player.GetParameterBlock(12)[3].x1, 0.25f); // kept without clearFirst

    // The host is filled again so that the second emptying, now with clearFirst, also starts from
    // a loaded module.
    ASSERT_EQ(controller->MakeChainEntry(12, "Chain", LoadData{}, false), "");
    EXPECT_EQ(controller->MakeChainEntry(12, "", LoadData{}, true), "");
    EXPECT_NE(player.GetParameterBlock(12)[3].x1, 0.25f); // back at the default
}

// A fresh process: the first module loaded in a run gets id 3333, the next
// 3334, whatever the hosts.
TEST_F(MakeChainEntry, ModuleIdsStartAt3333)
{
    // The "threadsafe" style starts the test program anew for the child. A plain fork would
    // inherit the id counter as earlier tests left it, and 3333 would no longer be the first id.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Host 19 is loaded before host 5, so the ids must follow load order and not host number. Had
    // the failed entry taken an id, the Chain in 19 would get 3334 and the child would exit with
    // 1. The controller is released by hand because std::_Exit runs no destructors.
    EXPECT_EXIT(
        {
            auto controller = MakeController();
            OndrelPlayer& player = *controller->GetPlayer();
            controller->MakeChainEntry(19, "(007_012)", LoadData{}, false); // fails: takes no id
            controller->MakeChainEntry(19, "Chain", LoadData{}, false);
            controller->MakeChainEntry(5, "Chain", LoadData{}, false);
            const bool ok = player.GetHost(19).moduleId.load() == 3333 && player.GetHost(5).moduleId.load() == 3334;
            controller.reset();
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
