// The patch-settings module as the factory makes it for rack slot 34: tempo
// and rows restored from saved state, cabled patch steps and transport, the
// panel's buttons, title, CPU meter and frame-rate readout.
#include "tests/framework/FactoryTestSupport.h"

#include "app/PatchSelectorView.h"
#include "app/PatchSettingsModule.h"
#include "core/ByteBuffer.h"
#include "core/OndrelFrame.h"
#include "core/StateTextNode.h"
#include "core/Texture.h"
#include "core/juce/UserDataDirectory.h"
#include "engine/VSTHostProcessor.h"
#include "framework/ModuleFactory.h"
#include "framework/ModuleHostProcessor.h"
#include "framework/ModuleKinds.h"
#include "framework/PatchInfo.h"
#include "framework/RenderLoop.h"
#include "framework/SlotMachineSelectorView.h"
#include "framework/View.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

namespace
{
// The tests use the same number in two roles: as the host ID given to the factory in Make(), and
// as the destination host of cables and parameter records.
constexpr int kSlot = 34;

// The program-wide API as the controller answers it: its patch record, the
// queued commands, the transport, the CPU loads and the plug-in scan.
class SettingsAPI : public factorytest::RecordingAPI
{
public:
    struct Command
    {
        int host;
        CommandKind kind;
        std::string text;
        // Needed so that EXPECT_EQ can compare whole vectors of commands, which checks their
        // number and order as well as their content.
        bool operator==(const Command& o) const { return host == o.host && kind == o.kind && text == o.text; }
    };

    // This hands out a reference to the public member, so a test can change the patch between two
    // paints and the module reads the new values at its next call. The rows selector writes into
    // this same record.
    const PatchInfo& GetPatchInfo() override { return patch; }
    // Commands are noted and not carried out. After a kCommandClearPatch, for example, the patch
    // record is as it was, so one panel can serve several button clicks in a row.
    void RunCommand(int host, CommandKind kind, const std::string& text) override
    {
        commands.push_back({host, kind, text});
    }
    TransportState GetPosition() override { return transport; }
    // A request does not move the transport. A test that wants the start to have happened must set
    // transport.playing itself before the next block.
    void SetPlayRequest(int request) override { requests.push_back(request); }
    bool IsMultiThreaded() override { return multiThreaded; }
    std::array<float, 100> GetCpuLoadHistory() override { return loads; }
    bool GetPluginScanStatus(std::string& text, int& count) override
    {
        // Each scan line is handed out once and then cleared, so a second call gives an empty text
        // until a test sets a new line. The title test relies on this to show that the module
        // keeps the last line it received.
        text = scanLine;
        scanLine.clear();
        count = knownPlugins;
        return scanRunning;
    }
    void ScanForPlugins() override { ++scansStarted; }
    void SetPortType(int host, int parameter, int type) override { portTypes[{host, parameter}] = type; }
    // A port whose type was never set answers 0, which lets a test tell the parameters the module
    // has set up from those it left alone.
    int GetPortType(int host, int parameter) override
    {
        const auto found = portTypes.find({host, parameter});
        return found != portTypes.end() ? found->second : 0;
    }
    bool AbortPluginScan() override
    {
        ++scansAborted;
        return true;
    }

    PatchInfo patch;
    std::vector<Command> commands;
    std::vector<int> requests;
    TransportState transport;
    std::array<float, 100> loads{};
    bool multiThreaded = false;
    bool scanRunning = false;
    std::string scanLine;
    // Any count above zero makes the title show the patch. The title test sets it to 0 to get the
    // offer to scan instead.
    int knownPlugins = 3;
    int scansStarted = 0, scansAborted = 0;
    std::map<std::pair<int, int>, int> portTypes;
};

// A render loop with a sprite server whose figures the test sets; it keeps
// the views it is asked to open.
class StatsLoop : public RenderLoop
{
public:
    int64_t GetFrameCount() const override { return 1; }
    // The loop takes ownership of the raw pointer, so opened views are freed with the fixture and
    // can be examined until then.
    void OpenView(View* view) override { opened.emplace_back(view); }
    View* CreateView(int kind, int) override
    {
        createdKinds.push_back(kind);
        return nullptr;
    }
    bool GetServerStats(int& potentialRate, int& framesPerSecond, int& drawCalls) override
    {
        // The figures are filled in even when hasServer is false, so a missing readout in that
        // case comes from the returned value and not from zero figures.
        potentialRate = 1234;
        framesPerSecond = 58;
        drawCalls = 86;
        return hasServer;
    }
    bool hasServer = true;
    std::vector<std::unique_ptr<View>> opened;
    std::vector<int> createdKinds;
};

// The lines of a saved text without their indents, joined with "|".
std::string Lines(const std::string& text)
{
    // Trimming the whole text first drops the final line break, which would otherwise give an
    // empty last line and a trailing "|". A block such as "BPM : Cable", "{", "   host : 7"
    // becomes "BPM : Cable|{|host : 7".
    juce::StringArray lines;
    lines.addLines(juce::String(text).trim());
    for (juce::String& line : lines)
        line = line.trim();
    return lines.joinIntoString("|").toStdString();
}

// A saved state built from a few entries and ready to be passed to Make(). The tree belongs to
// root and data.state merely points into it, so the object must stay alive while Make() runs.
struct ParsedState
{
    // The entries are wrapped in a block of their own: "BPM : 95\n" is parsed as "state :
    // S\n{\nBPM : 95\n}\n". They have to end with a line break so that the closing brace gets its
    // own line.
    explicit ParsedState(const std::string& entries) : root(StateTextParser::Parse("state : S\n{\n" + entries + "}\n"))
    {
        data.state = root.get();
    }
    std::unique_ptr<StateTextNode> root;
    LoadData data;
};

// Drives one module through its four entrances: loading in Make(), saving in Saved(), the audio
// pass in Block() and painting in Paint(). Input goes in through api, engine and loop, and results
// are read back from the same objects or from the sprites of the last paint. Parameter changes
// meant for the audio pass need Publish() before Block().
class PatchSettings : public ::testing::Test
{
protected:
    // The ASSERT macros need a function that returns void, so the results are left in host, module
    // and drawing. A test may call this again to replace the module; references taken into the
    // earlier one, such as its selectors, must not be used after that.
    void Make(const LoadData& data = LoadData{})
    {
        host = CreateModuleProcessorByName(api, "Patch Settings", data, engine, PluginHostID(kSlot));
        ASSERT_NE(host, nullptr);
        auto* moduleHost = dynamic_cast<ModuleHostProcessor*>(host.get());
        ASSERT_NE(moduleHost, nullptr);
        module = dynamic_cast<PatchSettingsModule*>(moduleHost->GetModule());
        ASSERT_NE(module, nullptr);
        drawing = moduleHost->GetModuleAPI();
    }

    std::string Saved()
    {
        ByteBuffer writer;
        // EXPECT and not ASSERT, because a function that returns a string cannot be left by
        // ASSERT's bare return.
        EXPECT_TRUE(module->SaveState(writer, nullptr));
        return writer.ToIndentedText();
    }

    // Copies the edited parameter records over those meant for the audio pass. The tests call it
    // after making cables and after changing the module's own parameters; values at the source end
    // of a cable are changed between blocks without it.
    void Publish() { api.audio = api.edit; }

    // One engine block through the audio pass.
    void Block()
    {
        // The pass must hand back the very frame it was given, which is checked by address on each
        // block.
        SignalBlock block(128);
        OndrelFrame frame;
        EXPECT_EQ(module->ProcessAudioFrame(block, &frame), &frame);
    }

    // One paint pass with the pointer at (x, y) of the 900 x 100 panel.
    void Paint(int x = -1, int y = -1, bool click = false, const KeyState& keys = KeyState{})
    {
        MouseState mouse;
        // The default of -1, -1 lies outside the panel, so a plain Paint() hovers over nothing.
        mouse.mx = x;
        mouse.my = y;
        mouse.clicked = click ? 1 : 0;
        // Sprites would otherwise pile up over several paints, and the counts checked through
        // SpritesWith() would include old ones.
        drawing->ClearSprites();
        module->PaintWithEvents(panel, mouse, keys, &loop);
    }

    // The sprites drawn with a texture whose colour layer holds the text.
    std::vector<Sprite> SpritesWith(const char* text)
    {
        // Copies are returned, so the position of a sprite found in one paint can still be used
        // after the next Paint() has emptied the list.
        std::vector<Sprite> found;
        for (const Sprite& s : drawing->GetSprites())
            if (s.kind == kSpriteTexture && s.texture != nullptr && s.texture->HasLabel(text))
                found.push_back(s);
        return found;
    }

    static int CentreX(const Sprite& s) { return static_cast<int>(s.xx + s.ww / 2); }
    static int CentreY(const Sprite& s) { return static_cast<int>(s.yy + s.hh / 2); }

    factorytest::QuietLogger logger;
    // The engine is constructed from the logger, so the logger must be declared before it. In the
    // same way host comes after engine, api and loop and is therefore destroyed before them.
    OndrelEngine engine{logger};
    SettingsAPI api;
    StatsLoop loop;
    std::unique_ptr<VSTHostProcessor> host;
    PatchSettingsModule* module = nullptr;
    ModuleAPI* drawing = nullptr;
    // The panel starts at 0, 0, so sprite positions can be passed to Paint() as pointer positions
    // without any shift.
    const Sprite panel{kSpriteTexture, 0.0f, 0.0f, 900.0f, 100.0f, 0.0f, 0.0f};
};

TEST_F(PatchSettings, FactoryMakesTheNoteModuleUnderItsName)
{
    Make();
    EXPECT_EQ(host->GetName(), "Patch Settings");
    auto* moduleHost = dynamic_cast<ModuleHostProcessor*>(host.get());
    EXPECT_EQ(moduleHost->GetModuleKind(), kModuleKindMidi);
    EXPECT_EQ(typeid(*moduleHost->GetModule()), typeid(PatchSettingsModule));
    EXPECT_EQ(module->GetPanelStyle().width, 9.0f);
    for (int p = 0; p < 20; ++p)
        EXPECT_EQ(api.GetPortType(kSlot, p), 3) << p;
    // 0 is the answer for a port that was never set: the module sets types for parameters 0 to 19
    // and stops there.
    EXPECT_EQ(api.GetPortType(kSlot, 20), 0);
    // Parameter 0 follows the engine's tempo; the steps and play start off.
    EXPECT_NEAR(module->modulations[PatchSettingsModule::kTempo].Value(), 120.0 / 300.0, 1e-6);
    EXPECT_EQ(module->modulations[PatchSettingsModule::kPatchUp].Value(), 0.0);
    EXPECT_EQ(module->modulations[PatchSettingsModule::kPatchDown].Value(), 0.0);
    EXPECT_EQ(module->modulations[PatchSettingsModule::kPlay].Value(), 0.0);
    EXPECT_EQ(module->bpmSelector.tempo, 120);

    // Notes pass through untouched.
    OndrelFrame frame;
    EXPECT_EQ(host->ProcessNoteFrame(&frame), &frame);
}

TEST_F(PatchSettings, SavedTempoLoadsClampedIntoTheEngine)
{
    struct Case
    {
        const char* saved;
        int tempo;
    };
    // Numbers are limited to 0..300, so 450 loads as 300 and -5 as 0. Text that is no number gives
    // 0, and so does 99999999999, which is too large for an int and does not end up at the upper
    // limit. A state with no BPM entry leaves the engine's tempo as it was.
    const Case cases[] = {{"BPM : 95\n", 95},  {"BPM : 450\n", 300},       {"BPM : -5\n", 0},
                          {"BPM : fast\n", 0}, {"BPM : 99999999999\n", 0}, {"Rows : 3\n", 77}};
    for (const Case& c : cases)
    {
        // The engine is shared by all the cases, so the tempo is reset to a value that only the
        // last case, which has no BPM entry, may keep.
        engine.tempo = 77;
        ParsedState state(c.saved);
        Make(state.data);
        EXPECT_EQ(engine.tempo.load(), c.tempo) << c.saved;
        EXPECT_EQ(module->bpmSelector.tempo, c.tempo) << c.saved;
        EXPECT_NEAR(module->modulations[PatchSettingsModule::kTempo].Value(), c.tempo / 300.0, 1e-6) << c.saved;
    }
}

TEST_F(PatchSettings, SavedRowsLoadIntoThePatchRecordWithinTheRack)
{
    struct Case
    {
        const char* saved;
        int rows;
        const char* shown;
    };
    // The count is limited to 1..3: 10 loads as 3, while 0 and a word both load as 1. The label
    // drops its S for a single row.
    const Case cases[] = {{"Rows : 10\n", 3, "3 ROWS"},
                          {"Rows : 1\n", 1, "1 ROW"},
                          {"Rows : 2\n", 2, "2 ROWS"},
                          {"Rows : 0\n", 1, "1 ROW"},
                          {"Rows : many\n", 1, "1 ROW"}};
    for (const Case& c : cases)
    {
        // Starting from 2 makes a limit of 1 or 3 visible as a change that loading made.
        api.patch.rows = 2;
        ParsedState state(c.saved);
        Make(state.data);
        EXPECT_EQ(api.patch.rows, c.rows) << c.saved;
        auto& rows = module->rowsSelector;
        EXPECT_EQ(rows.GetItemName(rows.SelectedIndex()), c.shown) << c.saved;
    }
}

TEST_F(PatchSettings, RowsSelectorReadsAndWritesTheControllersRecord)
{
    Make();
    auto& rows = module->rowsSelector;
    EXPECT_EQ(rows.GetNumItems(), 3);
    // The index is the row count less one. Counts below 1 select nothing (-1), while counts above
    // 3 select the last item, so 10 gives index 2.
    const struct
    {
        int rows;
        int index;
    } cases[] = {{-4, -1}, {0, -1}, {1, 0}, {2, 1}, {3, 2}, {10, 2}};
    for (const auto& c : cases)
    {
        api.patch.rows = c.rows;
        EXPECT_EQ(rows.SelectedIndex(), c.index) << c.rows;
    }
    // Writing goes the other way and adds one: index 0 stores 1 row and index 2 stores 3.
    rows.DoAction(0);
    EXPECT_EQ(api.patch.rows, 1);
    rows.DoAction(2);
    EXPECT_EQ(api.patch.rows, 3);

    // Without a controller there is no record to write: the shared empty one
    // stays as it is.
    factorytest::RecordingAPI alone;
    PatchSettingsModule::RowsSelector lonely(alone);
    lonely.DoAction(2);
    // DoAction(2) would have made this 3 if it had written anywhere.
    EXPECT_EQ(alone.GetPatchInfo().rows, 2);
    EXPECT_EQ(PatchSettingsModule::WritablePatchInfo(alone), nullptr);
}

TEST_F(PatchSettings, BpmSelectorSetsTheEngineTempoAndAsksForTheList)
{
    Make();
    auto& bpm = module->bpmSelector;
    // 0 to 300 inclusive makes 301 items, so an item's index is its tempo and no offset is needed.
    EXPECT_EQ(bpm.GetNumItems(), 301);
    EXPECT_EQ(bpm.GetItemName(0), "0 BPM");
    EXPECT_EQ(bpm.GetItemName(300), "300 BPM");
    bpm.DoAction(140);
    EXPECT_EQ(engine.tempo.load(), 140);
    EXPECT_EQ(bpm.SelectedIndex(), 140);
    // Indexes outside the list are limited and not ignored: 1000 sets 300, and -3 below sets 0.
    bpm.DoAction(1000);
    EXPECT_EQ(engine.tempo.load(), 300);
    bpm.DoAction(-3);
    EXPECT_EQ(engine.tempo.load(), 0);

    // A click on the reel opens the whole list on the next paint.
    EXPECT_TRUE(bpm.OnClicked());
    // OnClicked() receives no render loop and so has nothing to open a view with. The wish is kept
    // as a flag until a paint brings the loop, and that paint clears it so that one click opens
    // one list.
    EXPECT_TRUE(module->IsBpmListPending());
    Paint();
    EXPECT_FALSE(module->IsBpmListPending());
    ASSERT_EQ(loop.opened.size(), 1u);
    auto* list = dynamic_cast<SlotMachineSelectorView*>(loop.opened[0].get());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetItemCount(0), 301);
}

TEST_F(PatchSettings, SavesTempoAndRowsAndRestoresThem)
{
    Make();
    api.transport.tempo = 450; // a host's tempo beyond the reel
    api.patch.rows = 3;
    // The saved tempo comes from the transport and not from the engine, which still stands at its
    // starting tempo here. It is limited before it is written, so 450 becomes 300.
    EXPECT_EQ(Saved(), "BPM : 300\nRows : 3\n");

    api.transport.tempo = 87;
    const std::string text = Saved();
    // Changed after saving, so that the 3 found at the end can only have come from the saved text.
    api.patch.rows = 1;
    ParsedState state(text);
    Make(state.data);
    EXPECT_EQ(engine.tempo.load(), 87);
    EXPECT_EQ(api.patch.rows, 3);
}

TEST_F(PatchSettings, CabledParametersSaveOnlyTheirCables)
{
    Make();
    // The first pair is the source host and parameter, the second pair the destination. The saved
    // text below names the source: host 7, parameter 0.
    ASSERT_TRUE(api.ConnectParameters(7, 0, kSlot, PatchSettingsModule::kTempo));
    ASSERT_TRUE(api.ConnectParameters(7, 1, kSlot, PatchSettingsModule::kPlay));
    ASSERT_TRUE(api.ConnectParameters(8, 2, kSlot, PatchSettingsModule::kPatchUp));
    ASSERT_TRUE(api.ConnectParameters(8, 3, kSlot, PatchSettingsModule::kPatchDown));
    api.patch.rows = 2;
    const std::string text = Saved();
    // A cabled tempo saves its cable in place of the number. Play, PatchUp and PatchDown appear
    // here because they are cabled; the uncabled save in the test above holds just BPM and Rows.
    EXPECT_EQ(Lines(text), "BPM : Cable|{|host : 7|parameter : 0|}|Play : Cable|{|host : 7|parameter : 1|}|Rows : 2|"
                           "PatchUp : Cable|{|host : 8|parameter : 2|}|PatchDown : Cable|{|host : 8|parameter : 3|}");

    // Loaded again, the cables come back and the tempo is left alone.
    for (int p : {0, 1, 2, 10})
        api.Record(kSlot, p) = ParameterRecord();
    // The four records were reset just above, so a cable found after loading comes from the text.
    // 111 has to survive because a cabled BPM entry carries no tempo to load.
    engine.tempo = 111;
    ParsedState state(text);
    Make(state.data);
    for (int p : {0, 1, 2, 10})
        EXPECT_EQ(api.Record(kSlot, p).kind, kCableKind) << p;
    EXPECT_EQ(engine.tempo.load(), 111);
}

TEST_F(PatchSettings, ACabledRiseStepsOnePatchUntilItFallsAgain)
{
    Make();
    ASSERT_TRUE(api.ConnectParameters(7, 0, kSlot, PatchSettingsModule::kPatchDown));
    ASSERT_TRUE(api.ConnectParameters(7, 1, kSlot, PatchSettingsModule::kPatchUp));
    api.Record(7, 1).SetValue(0.0); // a fresh record stands at 1
    Publish();
    const std::vector<SettingsAPI::Command> none;
    // Mind the directions: a rise on kPatchDown sends "+1", and a rise on kPatchUp sends "-1".
    const SettingsAPI::Command next{0, kCommandLoadPatch, "+1"};
    const SettingsAPI::Command previous{0, kCommandLoadPatch, "-1"};
    // A step is sent when the value goes above 0.5 after having been at or below it. 0.8 sends
    // one; 0.9 and 0.51 are still up and send nothing; exactly 0.5 counts as fallen, so 0.7 sends
    // the next.
    const struct
    {
        float value;
        std::vector<SettingsAPI::Command> sent;
    } steps[] = {{0.2f, none}, {0.8f, {next}}, {0.9f, none}, {0.51f, none}, {0.5f, none}, {0.7f, {next}}, {0.1f, none}};
    for (const auto& step : steps)
    {
        api.commands.clear();
        api.Record(7, 0).SetValue(step.value);
        Block();
        EXPECT_EQ(api.commands, step.sent) << step.value;
    }

    api.commands.clear();
    // The other input stands at 0.1 by now, so the one command expected from these two blocks
    // belongs to kPatchUp.
    api.Record(7, 1).SetValue(1.0);
    Block();
    Block();
    EXPECT_EQ(api.commands, std::vector<SettingsAPI::Command>{previous});

    // A plain (uncabled) value above 0.5 steps nothing.
    Make();
    // Fresh records take away the cables of the first half, so that the value of 1.0 set below is
    // the parameter's own.
    api.Record(kSlot, PatchSettingsModule::kPatchUp) = ParameterRecord();
    api.Record(kSlot, PatchSettingsModule::kPatchDown) = ParameterRecord();
    api.Record(kSlot, PatchSettingsModule::kPatchDown).SetValue(1.0);
    Publish();
    api.commands.clear();
    Block();
    EXPECT_TRUE(api.commands.empty());
}

TEST_F(PatchSettings, AudioPassWithoutARiseAllocatesNothing)
{
    Make();
    ASSERT_TRUE(api.ConnectParameters(7, 0, kSlot, PatchSettingsModule::kPatchDown));
    ASSERT_TRUE(api.ConnectParameters(7, 4, kSlot, PatchSettingsModule::kTempo));
    Publish();
    // The rise is spent before counting starts, because queuing a command builds a string and
    // grows the vector. The value then stays at 0.9, so the counted blocks see no new rise.
    api.Record(7, 0).SetValue(0.9);
    Block(); // the rise: one step queued
    // Room is reserved so that the recording vector cannot be the source of an allocation; a stray
    // command would show in the size check at the end instead.
    api.commands.reserve(8);
    // The block and frame are built before the counter, which keeps their own construction out of
    // the count.
    SignalBlock block(128);
    OndrelFrame frame;
    tonvik::test::ScopedAllocationCount count;
    for (int i = 0; i < 100; ++i)
        module->ProcessAudioFrame(block, &frame);
    EXPECT_EQ(count.Allocations(), 0);
    EXPECT_EQ(api.commands.size(), 1u);
}

TEST_F(PatchSettings, AudioPassFollowsPlayAndACabledTempo)
{
    Make();
    Publish();
    // Switch off and transport stopped already agree, so no request is due.
    api.transport.playing = false;
    Block();
    EXPECT_TRUE(api.requests.empty());

    api.Record(kSlot, PatchSettingsModule::kPlay).SetValue(1.0);
    Publish();
    Block();
    EXPECT_EQ(api.requests, std::vector<int>{kTransportStart});
    // The recording API does not start anything, so the test plays the transport's part. With the
    // switch on and the transport running, the next block sends no second start.
    api.transport.playing = true;
    Block();
    EXPECT_EQ(api.requests.size(), 1u);
    api.Record(kSlot, PatchSettingsModule::kPlay).SetValue(0.0);
    Publish();
    Block();
    EXPECT_EQ(api.requests.back(), kTransportStop);

    // A transport started elsewhere (a test recording's function key) keeps
    // running while the switch stays off; the next use of the switch rules.
    const size_t before = api.requests.size();
    api.transport.playing = true;
    for (int i = 0; i < 3; ++i)
        Block();
    EXPECT_EQ(api.requests.size(), before);
    // Turning the switch on while the transport already runs sends nothing, and turning it off
    // then sends the stop. That is why the two changes add a single request.
    api.Record(kSlot, PatchSettingsModule::kPlay).SetValue(1.0);
    Publish();
    Block();
    api.Record(kSlot, PatchSettingsModule::kPlay).SetValue(0.0);
    Publish();
    Block();
    EXPECT_EQ(api.requests.size(), before + 1);
    EXPECT_EQ(api.requests.back(), kTransportStop);

    // A cabled tempo: v x 300, rounded.
    ASSERT_TRUE(api.ConnectParameters(7, 4, kSlot, PatchSettingsModule::kTempo));
    Publish();
    api.Record(7, 4).SetValue(0.4);
    Block();
    EXPECT_EQ(engine.tempo.load(), 120);
    // 0.5017 x 300 is 150.51, which rounds to 151; cutting off the fraction would give 150.
    api.Record(7, 4).SetValue(0.5017);
    Block();
    EXPECT_EQ(engine.tempo.load(), 151);
}

TEST_F(PatchSettings, SpaceTogglesPlayOnlyWithoutModifiers)
{
    Make();
    // The play value carries over from case to case. The first press turns it on, and presses with
    // 1, 2 or 4 leave it on. 8 does not count as a modifier here, so that press turns it off, and
    // the last one turns it on again.
    const struct
    {
        int modifiers;
        double play;
    } cases[] = {{0, 1.0}, {1, 1.0}, {2, 1.0}, {4, 1.0}, {8, 0.0}, {0, 1.0}};
    for (const auto& c : cases)
    {
        KeyState keys;
        keys.keys.push_back(Keys::KeyPress{32, c.modifiers, u' '});
        Paint(-1, -1, false, keys);
        EXPECT_EQ(module->modulations[PatchSettingsModule::kPlay].Value(), c.play) << c.modifiers;
    }
}

TEST_F(PatchSettings, ButtonsQueueTheirCommandsAndFollowThePatch)
{
    Make();
    api.patch.path = "/somewhere/Song.patch";
    Paint();
    ASSERT_EQ(SpritesWith("NEW").size(), 1u);
    ASSERT_EQ(SpritesWith("SAVE").size(), 1u);
    ASSERT_EQ(SpritesWith("SHARE").size(), 1u);
    const Sprite newButton = SpritesWith("NEW")[0], save = SpritesWith("SAVE")[0], share = SpritesWith("SHARE")[0];
    EXPECT_LT(newButton.xx + newButton.ww, share.xx + 1.0f); // SHARE sits beside NEW
    EXPECT_GT(save.yy, newButton.yy);

    const struct
    {
        Sprite button;
        CommandKind kind;
    } cases[] = {{newButton, kCommandClearPatch}, {save, kCommandSavePatch}, {share, kCommandSharePatch}};
    for (const auto& c : cases)
    {
        // Cleared for each button, so the comparison also proves that one click queues exactly one
        // command.
        api.commands.clear();
        Paint(CentreX(c.button), CentreY(c.button), true);
        EXPECT_EQ(api.commands, (std::vector<SettingsAPI::Command>{{0, c.kind, ""}})) << c.kind;
    }
    // Hovered buttons are lit.
    Paint(CentreX(save), CentreY(save));
    // A button's lit state is carried in the sprite's meter field: 1 under the pointer, 0
    // elsewhere.
    EXPECT_EQ(SpritesWith("SAVE")[0].meter, 1.0f);
    EXPECT_EQ(SpritesWith("NEW")[0].meter, 0.0f);

    // A built-in patch cannot be shared.
    api.patch.isBuiltIn = true;
    Paint();
    EXPECT_EQ(SpritesWith("SAVE").size(), 1u);
    EXPECT_TRUE(SpritesWith("SHARE").empty());

    // The introduction shows its hint instead of SAVE and SHARE.
    api.patch.path = "INTRODUCTION";
    api.patch.isBuiltIn = false;
    // The panel is rebuilt for the changed path, whereas the built-in flag above was picked up by
    // a plain paint. The flag is reset first, so that SHARE is missing because of the path.
    module->BuildPanel("Patch Settings");
    Paint();
    EXPECT_TRUE(SpritesWith("SAVE").empty());
    EXPECT_TRUE(SpritesWith("SHARE").empty());
    ASSERT_EQ(SpritesWith("Click NEW when you are ready to make a patch!").size(), 1u);
    EXPECT_EQ(SpritesWith("NEW").size(), 1u);
}

TEST_F(PatchSettings, TitleOpensTheBrowserOrOffersTheScan)
{
    Make();
    const juce::File patches = GetUserDataFolder().getChildFile("Patches/Tonvik");
    const juce::File song = patches.getChildFile("Live/Song.patch");
    // Creates the file on disk together with the folders above it.
    ASSERT_TRUE(song.create().wasOk());
    api.patch.path = song.getFullPathName().toStdString();
    Paint();
    EXPECT_EQ(module->GetTitleText(), api.patch.path);
    // The shown name is the path relative to Patches/Tonvik, while GetTitleText() keeps the full
    // path.
    EXPECT_EQ(module->GetDisplayName(), "Live/Song.patch");
    ASSERT_EQ(SpritesWith("Live/Song.patch").size(), 1u);
    // This position is reused for all later clicks on the title, whatever text it shows by then.
    const Sprite title = SpritesWith("Live/Song.patch")[0];
    Paint(CentreX(title), CentreY(title), true);
    ASSERT_EQ(loop.opened.size(), 1u);
    EXPECT_NE(dynamic_cast<PatchSelectorView*>(loop.opened[0].get()), nullptr);

    // A file outside the patches folder keeps its path; none says so.
    const struct
    {
        std::string path;
        std::string shown;
    } cases[] = {{"/elsewhere/Song.patch", "/elsewhere/Song.patch"}, {"", "Select Patch"}, {"REMOTE", "REMOTE"}};
    for (const auto& c : cases)
    {
        api.patch.path = c.path;
        Paint();
        EXPECT_EQ(module->GetDisplayName(), c.shown) << c.path;
    }

    // No outside plug-ins known: the title offers the scan...
    api.knownPlugins = 0;
    Paint();
    EXPECT_EQ(module->GetTitleText(), "Click here to scan for plugins");
    Paint(CentreX(title), CentreY(title), true);
    // The same click now starts a scan; the count of opened views stays at 1 because no second
    // browser opens.
    EXPECT_EQ(api.scansStarted, 1);
    EXPECT_EQ(loop.opened.size(), 1u);

    // ...and while it runs shows its newest line and offers to stop it.
    api.scanRunning = true;
    // The next paint takes this line and the one after it gets an empty text, so the second check
    // of the title tests what the module remembers.
    api.scanLine = "Scanning: Reverb";
    Paint();
    EXPECT_EQ(module->GetTitleText(), "Scanning: Reverb");
    EXPECT_EQ(SpritesWith("Please wait...").size(), 1u);
    Paint(CentreX(title), CentreY(title), true);
    EXPECT_EQ(api.scansAborted, 1);
    EXPECT_EQ(module->GetTitleText(), "Scanning: Reverb"); // no new line: the last one stays
    // Removes the whole Patches folder below the user data folder, not just the song created here.
    patches.getParentDirectory().deleteRecursively();
}

TEST_F(PatchSettings, ArrowsStepThePatchAndTheSettingsButtonOpensPreferences)
{
    Make();
    // The arrows sit right of the title, the previous one above the next.
    const Sprite arrows =
        panel.ColumnSpan(0.333f, 0.333f).ColumnSpan(1.02f, 0.15f).RowSpan(0.1f, 0.82f).FitAspectLeft(0.6f);
    // The arrows are located by repeating the panel's layout fractions instead of searching for a
    // label, so a change to that layout has to be made here too.
    const Sprite previous = arrows.TopPart(0.5f), next = arrows.BottomPart(0.5f);
    Paint(CentreX(previous), CentreY(previous), true);
    Paint(CentreX(next), CentreY(next), true);
    EXPECT_EQ(api.commands,
              (std::vector<SettingsAPI::Command>{{0, kCommandLoadPatch, "-1"}, {0, kCommandLoadPatch, "+1"}}));

    const Sprite settings = panel.RowSpan(0.1f, 0.8f).ColumnSpan(0.01f, 0.07f).Row(0, 2).BottomPart(0.98f);
    Paint(CentreX(settings), CentreY(settings), true);
    // CreateView() returns null in this loop, so the requested kind is what can be checked.
    EXPECT_EQ(loop.createdKinds, std::vector<int>{1});
}

TEST_F(PatchSettings, MeterTakesTheSummedLoadAndItsColour)
{
    // Both limits belong to the lower band: 0.5 still has the first colour and 0.75 the second,
    // and the change comes just above them.
    const struct
    {
        float load;
        uint32_t colour;
    } colours[] = {{0.0f, 0xff608d30u},  {0.5f, 0xff608d30u},  {0.51f, 0xff909030u},
                   {0.75f, 0xff909030u}, {0.76f, 0xffa02020u}, {1.0f, 0xffa02020u}};
    for (const auto& c : colours)
        EXPECT_EQ(PatchSettingsModule::MeterColour(c.load), c.colour) << c.load;

    Make();
    module->BuildPanel("Patch Settings");
    // The meter shows the sum over the slots: 3 x 0.1 gives 0.3 and 4 x 0.2 gives 0.8. 100 x 0.05
    // would be 5 and is held at 1.
    const struct
    {
        float perSlot;
        int slots;
        float shown;
        uint32_t colour;
    } cases[] = {{0.1f, 3, 0.3f, 0xff608d30u},
                 {0.2f, 3, 0.6f, 0xff909030u},
                 {0.2f, 4, 0.8f, 0xffa02020u},
                 {0.05f, 100, 1.0f, 0xffa02020u}};
    for (const auto& c : cases)
    {
        // Zeroed first, because a case with fewer slots would otherwise still include loads from
        // the one before.
        api.loads.fill(0.0f);
        std::fill(api.loads.begin(), api.loads.begin() + c.slots, c.perSlot);
        Paint();
        const std::vector<Sprite> meter = SpritesWith("1 CPU");
        ASSERT_EQ(meter.size(), 1u);
        EXPECT_NEAR(meter[0].meter, c.shown, 1e-5) << c.slots;
        EXPECT_TRUE(meter[0].color == Color(c.colour)) << c.slots;
        EXPECT_NEAR(meter[0].ww, meter[0].hh, 1.0f);
    }

    // Two threads: forced by the setting, or once the engine reports them.
    api.settings["threading"] = "force multithreading";
    module->BuildPanel("Patch Settings");
    EXPECT_TRUE(module->ShowsTwoThreads());
    api.settings["threading"] = "automatic";
    module->BuildPanel("Patch Settings");
    EXPECT_FALSE(module->ShowsTwoThreads());
    // The engine's report is picked up by a plain paint, while the test rebuilds the panel after
    // each change of the setting.
    api.multiThreaded = true;
    Paint();
    EXPECT_TRUE(module->ShowsTwoThreads());
    EXPECT_EQ(SpritesWith("2 CPU").size(), 1u);
}

TEST_F(PatchSettings, FrameRateReadoutRoundsAndDetailsOnHover)
{
    // Each figure is rounded to the nearest ten: 58 becomes 60, 1234 becomes 1230, 86 becomes 90,
    // and 4 becomes 0. The last argument selects the longer form shown under the pointer.
    EXPECT_EQ(PatchSettingsModule::FrameRateText(1234, 58, 86, false), "60 FPS");
    EXPECT_EQ(PatchSettingsModule::FrameRateText(1234, 58, 86, true), "60/1230FPS b:90");
    EXPECT_EQ(PatchSettingsModule::FrameRateText(0, 4, 5, false), "0 FPS");

    Make();
    Paint();
    EXPECT_EQ(module->GetFrameRateText(), "60 FPS");
    ASSERT_EQ(SpritesWith("60 FPS").size(), 1u);
    const Sprite readout = SpritesWith("60 FPS")[0];
    Paint(CentreX(readout), CentreY(readout));
    EXPECT_EQ(module->GetFrameRateText(), "60/1230FPS b:90");
    Paint();
    EXPECT_EQ(module->GetFrameRateText(), "60 FPS");

    // Without a sprite server nothing is drawn.
    loop.hasServer = false;
    Paint();
    EXPECT_TRUE(SpritesWith("60 FPS").empty());
}
} // namespace
