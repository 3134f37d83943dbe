// The program-wide module API: host kind, log, messages, data folder set-up,
// file extensions, commands, transport requests and the engine queries.
#include "framework/InstrumentKind.h"
#include "framework/MotherModuleAPI.h"

#include "ModuleHostTestSupport.h"
#include "engine/OndrelEngine.h"
#include "framework/FileTree.h"
#include "framework/ModuleCatalogue.h"
#include "tests/engine/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <string>

using hosttest::DataFolder;
using hosttest::RecordingController;

namespace
{
const bool homeSet = hosttest::UseTemporaryHome();

constexpr int kStandalone = juce::AudioProcessor::wrapperType_Standalone;

// Reading consumes the log, so a call returns just what was written since the previous call.
// ReadLog returns false when nothing is left.
std::string DrainLog(ModuleAPI& api)
{
    std::string out;
    char c = 0;
    while (api.ReadLog(&c))
        out.push_back(c);
    return out;
}

// The fixture owns the controller but leaves the API to Make(), because constructing it already
// works on the data folder: tests first put their files or folders in place, then build.
class MotherModuleAPITest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(homeSet);
        // This check has to come before the deletes below, which would otherwise remove files from
        // the real folder.
        ASSERT_TRUE(hosttest::DataFolderIsTemporary()) << "the tests must not touch the real data folder";
        DataFolder().getChildFile("Lua").deleteRecursively();
        // Removed recursively because one test puts a folder of this name here.
        DataFolder().getChildFile("readme.txt").deleteRecursively();
    }

    // The API keeps using the fixture's controller by pointer, so tests can change the controller
    // before or after this call.
    std::unique_ptr<MotherModuleAPI> Make(int wrapperType = kStandalone)
    {
        return std::make_unique<MotherModuleAPI>(&controller, "Tonvik", kInstrumentGuitar, wrapperType);
    }

    RecordingController controller;
};
} // namespace

TEST_F(MotherModuleAPITest, HostKindFollowsTheWrapperType)
{
    // JUCE's wrapper types: 0 undefined, 1 VST, 2 VST3, 3 AU, 4 AUv3, 5 AAX,
    // 6 standalone, 7 Unity, 8 LV2.
    const int expected[] = {0, 2, 3, 4, 5, 0, 1, 0, 0};
    // The table is indexed by wrapper type: VST3 at 2 gives 3, standalone at 6 gives 1, while AAX,
    // Unity and LV2 share 0 with undefined.
    for (int w = 0; w <= 8; ++w)
        EXPECT_EQ(HostKindForWrapperType(w), expected[w]) << "wrapper type " << w;
    EXPECT_EQ(HostKindForWrapperType(-1), kHostOther);

    struct Case
    {
        juce::AudioProcessor::WrapperType wrapper;
        int kind;
    };
    for (const Case c :
         {Case{juce::AudioProcessor::wrapperType_VST3, 3}, Case{juce::AudioProcessor::wrapperType_Standalone, 1},
          Case{juce::AudioProcessor::wrapperType_VST, 2}})
    {
        auto api = Make(c.wrapper);
        const HostInfo& info = api->GetHostInfo();
        EXPECT_EQ(info.hostKind, c.kind);
        EXPECT_EQ(info.productName, "Tonvik");
        EXPECT_EQ(api->GetProductName(), "Tonvik");
        EXPECT_EQ(info.version, "3.0.54");
        EXPECT_TRUE(info.startupTexts.empty());
    }
}

TEST_F(MotherModuleAPITest, LogWritesForcedLinesAndVerboseOnesOnlyWhenAskedFor)
{
    auto api = Make();
    ASSERT_EQ(DrainLog(*api), "");
    // The second argument forces a line out. Unforced text is dropped while verbose logging is
    // off, and is not kept for later: after SetVerboseLog(true) just the second "def" appears.
    api->LogText("abc", false);
    char c = 0;
    EXPECT_FALSE(api->ReadLog(&c));

    api->LogText("abc", true);
    EXPECT_EQ(DrainLog(*api), "abc\n");

    api->Log("def", false);
    EXPECT_EQ(DrainLog(*api), "");
    api->SetVerboseLog(true);
    EXPECT_TRUE(api->GetVerboseLog());
    api->Log("def", false);
    EXPECT_EQ(DrainLog(*api), "def\n");

    api->SetBlockIndex(77); // no engine: the number is still logged
    EXPECT_EQ(DrainLog(*api), "77\n");
}

TEST_F(MotherModuleAPITest, MessageIsLoggedAndTakenOnce)
{
    auto api = Make();
    api->PostMessage("first");
    api->PostMessage("Patch saved");
    EXPECT_EQ(DrainLog(*api), "first\nPatch saved\n");
    // Both messages reach the log, but a single slot holds the message to take, so the second
    // replaces the first and taking it empties the slot.
    EXPECT_EQ(api->TakeMessage(), "Patch saved");
    EXPECT_EQ(api->TakeMessage(), "");
}

TEST_F(MotherModuleAPITest, ReadmeIsWrittenOnceWithWindowsLineEnds)
{
    const juce::File readme = DataFolder().getChildFile("readme.txt");
    Make();
    ASSERT_TRUE(readme.existsAsFile());
    const juce::String text = readme.loadFileAsString();
    EXPECT_EQ(text, "This folder contains user data for Corvane software. If you delete this folder, you will "
                    "loose your Patches and settings.\r\n");

    // An existing file is left as the user has it.
    readme.replaceWithText("my own notes\n", false, false, "\n");
    Make();
    // The note was written with "\n" given explicitly, since JUCE's default line end is "\r\n" and
    // this exact comparison would then fail.
    EXPECT_EQ(readme.loadFileAsString(), "my own notes\n");
}

TEST_F(MotherModuleAPITest, UnreadableDataFolderIsLoggedAndRegistersNothing)
{
    // A folder where the readme should be: it can neither be written nor read.
    const juce::File readme = DataFolder().getChildFile("readme.txt");
    ASSERT_TRUE(readme.createDirectory().wasOk());
    auto api = Make();
    EXPECT_EQ(DrainLog(*api), "Error: cannot access shared data folder!\n");
    // Even sfz, which otherwise needs no script, is missing when the folder cannot be used.
    EXPECT_FALSE(api->IsKnownFileType("bank.sfz"));
    EXPECT_TRUE(api->GetRegisteredExtensions().empty());
    readme.deleteRecursively();
}

TEST_F(MotherModuleAPITest, KnownFileTypesAreSfzAndTheImportScripts)
{
    {
        auto api = Make();
        // Upper and lower case are treated alike, and the part after the last dot decides. A bare
        // "sfz" counts as well, whereas "sfz.wav" ends in wav and is refused.
        for (const char* name : {"Piano.SFZ", "strings.sfz", "sfz", "a.b.sfz"})
            EXPECT_TRUE(api->IsKnownFileType(name)) << name;
        for (const char* name : {"take.wav", "wav", "sfz.wav", "piano.sfz2", ""})
            EXPECT_FALSE(api->IsKnownFileType(name)) << name;
    }

    const juce::File lua = DataFolder().getChildFile("Lua");
    // The middle part of the script name is what gets registered, so Import.wav.lua adds wav. Case
    // does not matter: IMPORT.MyFormat.lua adds myformat.
    ASSERT_TRUE(lua.getChildFile("Import.wav.lua").replaceWithText("-- import\n", false, false, "\n"));
    ASSERT_TRUE(lua.getChildFile("IMPORT.MyFormat.lua").replaceWithText("-- import\n", false, false, "\n"));
    // From here on the files must add nothing: an export script, an import script in a sub-folder
    // and a name that does not end in .lua.
    ASSERT_TRUE(lua.getChildFile("Export.mid.lua").replaceWithText("-- export\n"));
    ASSERT_TRUE(lua.getChildFile("Sub").createDirectory().wasOk());
    ASSERT_TRUE(lua.getChildFile("Sub").getChildFile("Import.aif.lua").replaceWithText("-- in a sub-folder\n"));
    ASSERT_TRUE(lua.getChildFile("Import.txt.bak").replaceWithText("-- not a script\n"));

    auto api = Make();
    EXPECT_TRUE(api->IsKnownFileType("take.wav"));
    EXPECT_TRUE(api->IsKnownFileType("TAKE.WAV"));
    EXPECT_TRUE(api->IsKnownFileType("song.myformat"));
    EXPECT_TRUE(api->IsKnownFileType("bank.sfz"));
    EXPECT_FALSE(api->IsKnownFileType("song.mid"));
    EXPECT_FALSE(api->IsKnownFileType("loop.aif"));
    EXPECT_FALSE(api->IsKnownFileType("notes.txt"));
    // Extensions are stored in lower case with sfz first; myformat comes before wav although its
    // script was written later.
    EXPECT_EQ(api->GetRegisteredExtensions(), (std::vector<std::string>{"sfz", "myformat", "wav"}));
    lua.deleteRecursively();
}

TEST_F(MotherModuleAPITest, CommandsAreQueuedByKind)
{
    auto api = Make();
    // Twelve calls, kinds -1 to 10, leave eight requests: -1, 6, 7 and 10 queue nothing.
    for (int kind = -1; kind <= 10; ++kind)
        api->RunCommand(4, static_cast<CommandKind>(kind), "Patches/Tonvik/Clean.patch");
    // 6 and 7 have their own operations; unknown codes do nothing.
    ASSERT_EQ(controller.commands.size(), 8u);
    const int kinds[] = {0, 1, 2, 3, 4, 5, 8, 9};
    for (size_t i = 0; i < 8; ++i)
    {
        const ControllerCommandRequest& r = controller.commands[i];
        EXPECT_EQ(r.kind, kinds[i]);
        // A request carries just the fields its kind uses. Kind 3 has the text but host 0, kind 0
        // has the host but no text, and 8 and 9 have both.
        const bool withHost = r.kind == 0 || r.kind == 8 || r.kind == 9;
        const bool withText = r.kind == 3 || r.kind == 8 || r.kind == 9;
        EXPECT_EQ(r.host, withHost ? 4 : 0) << r.kind;
        EXPECT_EQ(r.text, withText ? "Patches/Tonvik/Clean.patch" : "") << r.kind;
    }

    controller.commands.clear();
    PluginHostID host(12);
    // The kind passed does not belong to the method called, so neither call queues anything.
    api->LoadPlugin(host, kCommandLoadResource, "x");
    api->MovePlugin(3, 0, kCommandLoadPlugin);
    EXPECT_TRUE(controller.commands.empty());

    const uint64_t node = 4711; // only passed on
    api->LoadPlugin(host, kCommandLoadPlugin, "");
    api->MovePlugin(3, node, kCommandMovePlugin);
    ASSERT_EQ(controller.commands.size(), 2u);
    EXPECT_EQ(controller.commands[0].kind, kCommandLoadPlugin);
    EXPECT_EQ(controller.commands[0].host, 12);
    EXPECT_EQ(controller.commands[0].text, "");
    EXPECT_EQ(controller.commands[1].kind, kCommandMovePlugin);
    EXPECT_EQ(controller.commands[1].number, 3);
    EXPECT_EQ(controller.commands[1].route, node);

    api->DownloadFile("https://example.com/p.patch", "Patches", 1);
    EXPECT_EQ(controller.downloads, (std::vector<std::string>{"https://example.com/p.patch|Patches|1"}));
    // A download goes to the controller by its own route, so the command count stays at 2.
    EXPECT_EQ(controller.commands.size(), 2u);
}

TEST_F(MotherModuleAPITest, TransportRequestsTakeEffectAtTheEndOfTheNextBlock)
{
    enginetest::EngineRig rig;
    controller.engine = &rig.engine;
    auto api = Make();
    rig.engine.Prepare(48000);

    int rate = 0, frames = 0;
    api->GetSampleRate(rate, frames);
    EXPECT_EQ(rate, 48000);
    EXPECT_EQ(frames, 128);

    // Request 1 starts and 3 stops, but a request waits until a block has run. The engine's flag
    // turns at the end of the first block, so the position is expected to show playing after the
    // second.
    api->SetPlayRequest(1);
    EXPECT_FALSE(rig.engine.playing.load());
    EXPECT_FALSE(api->GetPosition().playing);
    rig.Block();
    EXPECT_TRUE(rig.engine.playing.load());
    rig.Block();
    EXPECT_TRUE(api->GetPosition().playing);

    api->SetPlayRequest(3);
    EXPECT_TRUE(rig.engine.playing.load());
    rig.Block();
    EXPECT_FALSE(rig.engine.playing.load());

    // With false the call leaves the nudge at 0; with true it stores the seconds.
    api->SetSeekSeconds(0.25, false);
    EXPECT_EQ(rig.engine.nudgeSeconds.load(), 0.0);
    api->SetSeekSeconds(0.25, true);
    EXPECT_EQ(rig.engine.nudgeSeconds.load(), 0.25);
    api->SetSeekSeconds(0.0, true);

    api->SetBlockIndex(40);
    EXPECT_EQ(api->GetBlockIndex(), 40);
    EXPECT_EQ(api->GetPosition().blockIndex, 40);
    EXPECT_EQ(DrainLog(*api), "40\n");

    rig.engine.hostBlockSize = 512;
    rig.engine.fifoResetLevel = 128;
    int block = 0, level = 0;
    api->GetHostBlockSize(block, level);
    EXPECT_EQ(block, 512);
    EXPECT_EQ(level, 128);
}

TEST_F(MotherModuleAPITest, PluginListSkipsNamelessEntriesAndShowsDisplayNames)
{
    enginetest::CollectingLogger log;
    OndrelEngine engine(log);
    controller.engine = &engine;
    auto api = Make();

    // Adds one entry to an engine list. The unique id is the list's length plus one, so entries
    // within a list get different ids as it grows.
    auto add = [&](int category, const char* name, const char* format, const char* id) {
        juce::PluginDescription d;
        d.name = name;
        d.pluginFormatName = format;
        d.fileOrIdentifier = id;
        d.manufacturerName = "Maker";
        d.category = "Synth";
        d.uniqueId = static_cast<int>(engine.GetPluginList(category).getNumTypes() + 1);
        engine.GetPluginList(category).addType(d);
    };
    add(3, "", "VST3", "/x/empty.vst3");
    EXPECT_TRUE(api->GetPluginList(3).empty());

    add(3, "Grand", "SFZ", "/banks/grand.sfz");
    add(3, "Chromatic", "Built-in", "12_3");
    add(3, "Dexed", "VST3", "/x/dexed.vst3");
    // Keyed by identifier so the checks do not depend on the order of the list.
    std::map<std::string, PluginListEntry> byId;
    for (const PluginListEntry& e : api->GetPluginList(3))
        byId.emplace(e.identifier, e);
    ASSERT_EQ(byId.size(), 3u);
    const PluginListEntry& grand = byId.at("/banks/grand.sfz");
    // The name shown depends on the entry: the SFZ bank gets its format added, the built-in one
    // gets its identifier, and the VST3 plug-in keeps its bare name.
    EXPECT_EQ(grand.displayName, "Grand (SFZ)");
    EXPECT_EQ(grand.manufacturer, "Maker");
    EXPECT_EQ(grand.category, "Synth");
    EXPECT_EQ(byId.at("12_3").displayName, "Chromatic (12_3)");
    EXPECT_EQ(byId.at("/x/dexed.vst3").displayName, "Dexed");
    EXPECT_TRUE(api->GetPluginList(4).empty());
}

TEST_F(MotherModuleAPITest, PluginListsComeInCatalogueOrder)
{
    enginetest::CollectingLogger log;
    OndrelEngine engine(log);
    controller.engine = &engine;
    auto api = Make();
    BuildModuleCatalogue(*api, engine);

    for (int list = 0; list <= 10; ++list)
    {
        std::vector<std::string> expected;
        for (const juce::PluginDescription& d : engine.GetPluginList(list).getTypes())
            expected.push_back(d.fileOrIdentifier.toStdString());
        std::vector<std::string> given;
        for (const PluginListEntry& e : api->GetPluginList(list))
            given.push_back(e.identifier);
        EXPECT_EQ(given, expected) << "list " << list;
    }
    const std::vector<PluginListEntry> notes = api->GetPluginList(2);
    // The loop would also pass if both sides were empty, so list 2 is checked by its length and
    // its two ends.
    ASSERT_EQ(notes.size(), 20u);
    EXPECT_EQ(notes.front().identifier, "Dynamics");
    EXPECT_EQ(notes.back().identifier, "MIDI Output");
}

TEST_F(MotherModuleAPITest, ControllerStateIsReachedThroughTheController)
{
    auto api = Make();
    EXPECT_EQ(api->GetSetting("threading"), "automatic");
    EXPECT_EQ(api->GetSetting("nothing"), "");

    api->SetWindowSize(1320, 900, 96.0f);
    int w = 0, h = 0;
    float dpi = 0.0f;
    api->GetWindowSize(w, h);
    EXPECT_EQ(w, 1320);
    EXPECT_EQ(h, 900);
    api->GetWindowSize(w, h, dpi);
    EXPECT_EQ(dpi, 96.0f);
    const Sprite display = api->GetDisplayRect();
    EXPECT_EQ(display.xx, 0.0f);
    EXPECT_EQ(display.ww, 1320.0f);
    EXPECT_EQ(display.hh, 900.0f);

    api->SetFocusParameter(PluginHostID(7), 3);
    int host = -1, parameter = -1;
    EXPECT_TRUE(api->GetFocusParameter(host, parameter));
    EXPECT_EQ(host, 7);
    EXPECT_EQ(parameter, 3);
    // The form without a host sets host 0, so both values are replaced, not just the parameter.
    api->SetFocusParameter(5);
    EXPECT_TRUE(api->GetFocusParameter(host, parameter));
    EXPECT_EQ(host, 0);
    EXPECT_EQ(parameter, 5);

    // Plug-in scan: aborting without a scanner needs nothing.
    EXPECT_TRUE(api->AbortPluginScan());
    EXPECT_EQ(controller.aborts, 0);
    controller.scanning = true;
    std::string text;
    int count = 0;
    EXPECT_TRUE(api->GetPluginScanStatus(text, count));
    EXPECT_EQ(text, "Scanning x.vst3");
    EXPECT_EQ(count, 12);
    // False means a scan was running and has been asked to stop; true above meant there was
    // nothing to abort. The one call passes one abort to the controller and writes its line to
    // both the file log and the API's log.
    EXPECT_FALSE(api->AbortPluginScan());
    EXPECT_EQ(controller.aborts, 1);
    EXPECT_EQ(controller.fileLog, (std::vector<std::string>{"Abort plugin scanning"}));
    EXPECT_EQ(DrainLog(*api), "Abort plugin scanning\n");
}

TEST_F(MotherModuleAPITest, SettingsModulesShareHaveTheirDefaults)
{
    auto api = Make();
    EXPECT_EQ(api->GetInstrumentKind(), 10);
    EXPECT_EQ(api->GetInputGain(), 0.0f);
    EXPECT_EQ(api->GetGate(), 0.14f);
    EXPECT_EQ(api->GetDynamics(), 0.33f);
    int lowest = 0, highest = 0;
    api->GetNoteRange(lowest, highest);
    EXPECT_EQ(lowest, 40);
    EXPECT_EQ(highest, 103);
    // String 0 has channel 7 and the channels go down by one per string, to 2 for string 5.
    const int channels[] = {7, 6, 5, 4, 3, 2};
    for (int s = 0; s < 6; ++s)
        EXPECT_EQ(api->GetStringChannel(s), channels[s]);

    api->SetNoteRange(-3, 127);
    api->GetNoteRange(lowest, highest);
    EXPECT_EQ(lowest, -3);
    EXPECT_EQ(highest, 127);
    api->SetStringChannel(2, 16);
    // Valid strings are 0 to 5. Outside them a write is ignored and a read gives 0.
    api->SetStringChannel(6, 9);
    api->SetStringChannel(-1, 9);
    EXPECT_EQ(api->GetStringChannel(2), 16);
    EXPECT_EQ(api->GetStringChannel(6), 0);
    EXPECT_EQ(api->GetStringChannel(-1), 0);

    const Canvas2::Style& style = api->GetStyle();
    EXPECT_EQ(style.flat, 0);
    EXPECT_EQ(style.firstLevel, 0.65f);
    EXPECT_EQ(style.backgroundColor, 0.2f);
    EXPECT_EQ(style.knobTextColor, 0.63f);
    EXPECT_EQ(style.font, 1);
    // EditStyle gives a reference to the API's own style, so the change shows through the
    // base-class getter.
    api->EditStyle().flat = 1;
    EXPECT_EQ(static_cast<const ModuleAPI&>(*api).GetStyle().flat, 1);
}

TEST_F(MotherModuleAPITest, LayoutCellsAndNeutralDrawing)
{
    auto api = Make();
    const Sprite parent(200, 100);
    // Position and size are fractions of the parent: 0.5 of 200 is 100 and 0.5 of 100 is 50. A
    // last argument of 0 leaves the shape free.
    const Sprite cell = api->LayoutRect(parent, 0.5f, 0.5f, 0.5f, 0.5f, 0.0f);
    EXPECT_EQ(cell.xx, 100.0f);
    EXPECT_EQ(cell.yy, 50.0f);
    EXPECT_EQ(cell.ww, 100.0f);
    EXPECT_EQ(cell.hh, 50.0f);
    // A last argument of 1 asks for a square. The largest one in 200 by 100 has sides of 100 and
    // is centred, so xx is (200 - 100) / 2 = 50.
    const Sprite square = api->LayoutRect(parent, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(square.xx, 50.0f);
    EXPECT_EQ(square.yy, 0.0f);
    EXPECT_EQ(square.ww, 100.0f);
    EXPECT_EQ(square.hh, 100.0f);

    // The program-wide API keeps nothing drawn.
    api->AddSprite(parent);
    api->RegisterWidget(PluginHostID(3), 1, parent);
    EXPECT_TRUE(api->GetSprites().empty());
    EXPECT_TRUE(api->GetConnections().empty());
    EXPECT_EQ(api->CreateTexture(1), nullptr);
    EXPECT_EQ(api->GetColour(), (CanvasColor{255, 255, 255, 255}));
    EXPECT_FALSE(api->HasVoices());
    EXPECT_EQ(api->GetHost().host, 0);
    EXPECT_EQ(api->MakeHostIndex(12).host, 12);
    EXPECT_FALSE(api->IsSandboxed());
}

TEST_F(MotherModuleAPITest, OnlyWebAddressesAreOpened)
{
    auto api = Make();
    api->OpenURL("file:///etc/passwd");
    EXPECT_EQ(DrainLog(*api), "Not opened (only http and https addresses open): file:///etc/passwd\n");
}

TEST_F(MotherModuleAPITest, DragRecordNeedsATexturedSprite)
{
    auto api = Make();
    int id = 9;
    Sprite s(3, 4);
    // Without a dragged sprite the call returns false and leaves both outputs as they were.
    EXPECT_FALSE(api->GetDragRecord(id, s));
    EXPECT_EQ(id, 9);
    EXPECT_EQ(s.ww, 3.0f);

    Sprite dragged(20, 10);
    dragged.texture = reinterpret_cast<Texture*>(&id); // only compared, never used
    api->SetDragRecord(17, dragged);
    EXPECT_TRUE(api->GetDragRecord(id, s));
    EXPECT_EQ(id, 17);
    EXPECT_EQ(s.ww, 20.0f);
}

TEST_F(MotherModuleAPITest, PendingFileIsTakenOnce)
{
    auto api = Make();
    juce::File out;
    EXPECT_FALSE(api->TakePendingFile(out));
    const juce::File f = DataFolder().getChildFile("Recordings/take.wav");
    // The file is not created here: a path is enough. Taking it clears the entry, so a second take
    // fails.
    api->SetPendingFile(&f);
    EXPECT_TRUE(api->TakePendingFile(out));
    EXPECT_EQ(out, f);
    EXPECT_FALSE(api->TakePendingFile(out));
}

TEST_F(MotherModuleAPITest, PatchesTreeIsTheProductFolder)
{
    auto api = Make();
    // The tree comes back as a raw pointer that the caller owns, hence the unique_ptr.
    std::unique_ptr<FileTree> tree(api->OpenPatchesTree());
    ASSERT_NE(tree, nullptr);
    EXPECT_TRUE(tree->IsValid());
    EXPECT_EQ(juce::File(tree->GetFolderPath()), DataFolder().getChildFile("Patches").getChildFile("Tonvik"));
}

TEST(MotherModuleAPIParse, ParseIntOrZero)
{
    struct Case
    {
        const char* text;
        int value;
    };
    // An optional sign and the digits after it are read, and what follows them is ignored, so "17
    // dB" gives 17. Text that does not start this way, even by one space, gives 0. Overflow also
    // gives 0 instead of the nearest limit: 2147483647 fits, 2147483648 does not. The lowest int
    // is written as -2147483647 - 1 because 2147483648 does not fit an int literal.
    for (const Case c : {Case{"42", 42}, Case{"17 dB", 17}, Case{"-8", -8}, Case{"+5", 5}, Case{"", 0}, Case{"abc", 0},
                         Case{" 3", 0}, Case{"-", 0}, Case{"2147483647", 2147483647},
                         Case{"-2147483648", -2147483647 - 1}, Case{"2147483648", 0}, Case{"99999999999999999999", 0}})
        EXPECT_EQ(MotherModuleAPI::ParseIntOrZero(c.text), c.value) << c.text;
}
