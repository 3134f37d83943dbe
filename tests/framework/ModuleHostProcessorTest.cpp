/*
 * Runs ModuleHostProcessor with small modules made here and with a real module library, and checks
 * teardown order, work without a module, display names, redraws, locking between painting and
 * audio, and the descriptions it gives. The fixture registers a maker, so hosts get a
 * TestModuleAPI whose focus the tests can set. Tests construct a module on the host's own API,
 * hand it over with SetModule and keep a raw pointer to read its counters, which is valid while
 * the host lives. Events from the library and the API land in one shared list, which is cleared
 * before each test.
 */
#include "ModuleTestSupport.h"

#include "core/OndrelFrame.h"
#include "framework/MakeBuiltInDescription.h"
#include "framework/ModuleAPIFactory.h"
#include "framework/ModuleHostProcessor.h"
#include "framework/ModuleKinds.h"
#include "framework/RenderLoop.h"
#include "framework/SecretModuleAPI.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using moduletest::Events;
using moduletest::PlainModule;
using moduletest::TestModuleAPI;

// The module library of the tests reports here.
extern "C" __attribute__((visibility("default"))) void TonvikTestModuleEvent(const char* event)
{
    // The library finds this function by name when it is loaded. C linkage keeps the name
    // unmangled and default visibility keeps it exported, so both are needed.
    Events().push_back(event);
}

namespace
{
std::unique_ptr<ModuleAPI> MakeTestAPI(ModuleAPI&, int hostIndex)
{
    // The parent API is ignored: the test API needs nothing but the host number.
    return std::make_unique<TestModuleAPI>(hostIndex);
}

class ModuleHostProcessorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The maker must be registered before a test constructs its host, because the host already
        // has its API when the constructor returns.
        SetModuleAPIMaker(MakeTestAPI);
        Events().clear();
    }
    // The maker lives outside the fixture, so it is taken back for whatever runs next in this
    // program.
    void TearDown() override { SetModuleAPIMaker(nullptr); }

    TestModuleAPI parent{0};
};

class Loop : public RenderLoop
{
public:
    int64_t GetFrameCount() const override { return frames; }
    void OpenView(View*) override {}
    // Frame 1 makes a paint redraw every parameter. Tests that count single redraws set a higher
    // number first.
    int64_t frames = 1;
};

// Counts redraws and frames seen; its paint pass can be held open.
class WatchModule : public OndrelModule
{
public:
    // The observed count and the two paint flags are atomic because test, paint and audio threads
    // share them. The redraw count is a plain int, as the test that reads it also paints on its
    // own thread.
    explicit WatchModule(ModuleAPI& api) : OndrelModule(api, kModuleKindMidi) {}
    OndrelFrame* ProcessAudioFrame(SignalBlock&, OndrelFrame* frame) override { return frame; }
    void ObserveFrame(OndrelFrame*) override { ++observed; }
    void DrawParameter(int i, Texture* texture, bool selected) override
    {
        // Counts first and then does the normal drawing, so the module's record of drawn values
        // stays up to date and later paints behave as usual.
        ++redraws;
        OndrelModule::DrawParameter(i, texture, selected);
    }
    void PaintBody(const Sprite&, MouseState&, RenderLoop*) override
    {
        // Tells the waiting test that the paint pass is inside the module, then stays here until
        // holdPaint is cleared. The host is in the middle of Paint for all that time.
        painting.store(true);
        while (holdPaint.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::atomic<int> observed{0};
    int redraws = 0;
    std::atomic<bool> holdPaint{false};
    std::atomic<bool> painting{false};
};

WatchModule* HostWatchModule(ModuleHostProcessor& host)
{
    // The module is built on the API of the host that will hold it, so the host must exist first.
    auto* module = new WatchModule(*host.GetModuleAPI());
    host.SetModule(module);
    return module;
}
} // namespace

// Follows one library module from loading to unloading. The inner block ends the host's life
// before the events are compared, so the list holds the whole teardown.
TEST_F(ModuleHostProcessorTest, LibraryModuleIsDestroyedBeforeItsLibraryAndItsApiGoesLast)
{
    const juce::File file(TONVIK_TEST_MODULE_LIBRARY);
    ASSERT_TRUE(file.existsAsFile());
    {
        ModuleHostProcessor host(parent, file, 12, nullptr);
        ASSERT_NE(host.GetModule(), nullptr);
        EXPECT_EQ(host.GetName(), file.getFileName().toStdString());
        EXPECT_FALSE(host.IsBypassed());
        EXPECT_EQ(host.GetModuleKind(), kModuleKindAudio);
        EXPECT_EQ(host.Notify(), 7);
        EXPECT_EQ(host.GetModule()->modulations, host.GetModuleAPI()->GetParameterBlock(12));

        SignalBlock block(256);
        block.MakeCleared(SignalBlock::kMono);
        // The sample goes from 0.8 to 0.4, which shows that the library's own code worked on the
        // block and the host did not just pass it on.
        block.Mono()->samples[3] = 0.8f;
        OndrelFrame frame;
        EXPECT_EQ(host.ProcessAudioFrame(block, &frame), &frame);
        EXPECT_FLOAT_EQ(block.Mono()->samples[3], 0.4f);
        EXPECT_FALSE(host.TakeDirtyFlag());
        EXPECT_TRUE(host.TakeDirtyFlag());
    }
    // The order is a rule and not a detail. The module's destructor is code inside the library, so
    // unloading first would leave it calling code that is no longer mapped. The API goes last
    // because the module was built on it.
    const std::vector<std::string> expected{"module created", "destroy entry", "module deleted", "library unloaded",
                                            "api freed"};
    EXPECT_EQ(Events(), expected);
}

// A library that can't be found is no error for the constructor. Every call must then have a
// harmless answer, so that callers need not ask whether a module is there.
TEST_F(ModuleHostProcessorTest, MissingLibraryGivesABypassedHostThatPassesFramesThrough)
{
    const juce::File missing =
        juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("no_such_module_library_here.so");
    ModuleHostProcessor host(parent, missing, 4, nullptr);
    EXPECT_EQ(host.GetModule(), nullptr);
    EXPECT_TRUE(host.IsBypassed());
    EXPECT_EQ(host.GetModuleKind(), 0);
    EXPECT_FALSE(host.isMidiEffect());
    OndrelFrame frame;
    SignalBlock block(256);
    EXPECT_EQ(host.ProcessAudioFrame(block, &frame), &frame);
    // The two passes differ without a module: audio hands the frame back, while the note pass
    // returns null.
    EXPECT_EQ(host.ProcessNoteFrame(&frame), nullptr);
    ByteBuffer writer;
    EXPECT_FALSE(host.SaveState(writer, nullptr));
    EXPECT_FALSE(host.LoadState(LoadData{}));
    EXPECT_EQ(host.Notify(), 0);
    EXPECT_EQ(host.LoadResource("x.wav"), "Module dont take resources");
    EXPECT_FALSE(host.TakeDirtyFlag());
    EXPECT_TRUE(host.ToggleState(false));
    PanelAppearance appearance;
    host.GetPanelStyle(appearance, 0, 1);
    EXPECT_EQ(appearance.width, 0.0f);
    EXPECT_EQ(appearance.colour.a, 255);
    host.SetDisplayName();
    MouseState mouse;
    KeyState keys;
    // Painting must work with neither a module nor a render loop.
    host.Paint(Sprite(100, 100), Sprite(100, 100), mouse, keys, nullptr);
    host.Prepare(48000, 256);
    // Preparing marks the host as prepared even though there is no module to pass the call to.
    EXPECT_TRUE(host.prepared.load());
}

// The limit is 30 characters. A longer name keeps its last 26 behind "... ", which makes 30 again.
// For the 31 characters here, substr(5) drops the first five and leaves 26, while the 30-character
// name is shown whole.
TEST_F(ModuleHostProcessorTest, DisplayNames)
{
    const auto Shown = [](const std::string& name) {
        return ModuleHostProcessor::MakeDisplayName(juce::String::fromUTF8(name.c_str())).toStdString();
    };
    const std::string thirtyOne = "abcdefghijklmnopqrstuvwxyz01234";
    ASSERT_EQ(thirtyOne.size(), 31u);
    EXPECT_EQ(Shown(thirtyOne), "... " + thirtyOne.substr(5));
    EXPECT_EQ(Shown(thirtyOne).size(), 30u);
    EXPECT_EQ(Shown(thirtyOne.substr(1)), thirtyOne.substr(1));
    // Folders and ending are dropped before the length is measured. The whole path is far over the
    // limit, but the 26 characters left are shown uncut.
    EXPECT_EQ(Shown("/home/player/.config/Tonvik/Modules/A Rather Long Library Name.so"), "A Rather Long Library Name");
    // Backslash paths are split as well, whatever the platform the test runs on.
    EXPECT_EQ(Shown("C:\\Loops\\groove.wav"), "groove");
    EXPECT_EQ(Shown("\\\\server\\share\\x.flac"), "x");
    EXPECT_EQ(Shown("Echo"), "Echo");
    // Lengths count characters: twenty accented letters are shown whole, 31
    // become "... " and the last 26 letters, never a cut-through character.
    std::string twenty, thirtyOneAccented, twentySix;
    // Each accented letter takes two bytes in UTF-8, so the cuts below at 40 and 52 bytes give 20
    // and 26 letters. Twenty letters already exceed 30 bytes, so counting bytes would shorten a
    // name that fits.
    for (int i = 0; i < 31; ++i)
        thirtyOneAccented += "\xc3\xa9";
    twenty = thirtyOneAccented.substr(0, 40);
    twentySix = thirtyOneAccented.substr(0, 52);
    EXPECT_EQ(Shown(twenty), twenty);
    EXPECT_EQ(Shown(thirtyOneAccented), "... " + twentySix);
}

// The redraw count adds up over the whole test: 0, then 24 after the rename, 25 and 26 as the
// focus comes and goes, and 50 after a first frame.
TEST_F(ModuleHostProcessorTest, RenameRedrawsEveryParameterOnTheNextPaint)
{
    ModuleHostProcessor host(parent, "Watcher", 6);
    WatchModule* module = HostWatchModule(host);
    // The cast holds because the fixture's maker has made this API.
    auto* api = static_cast<TestModuleAPI*>(host.GetModuleAPI());
    Loop loop;
    loop.frames = 5;
    MouseState mouse;
    KeyState keys;
    // Marks the current values as already drawn. Otherwise the first paint would redraw parameters
    // because their values differ, and the count would not start at 0.
    for (int i = 0; i < OndrelModule::kParameters; ++i)
        module->drawnModulations[i] = module->modulations[i];
    host.Paint(Sprite(200, 300), Sprite(10, 10), mouse, keys, &loop);
    EXPECT_EQ(module->redraws, 0);

    host.SetDisplayName();
    EXPECT_TRUE(module->headerTexture->HasLabel("Watcher"));
    host.Paint(Sprite(200, 300), Sprite(10, 10), mouse, keys, &loop);
    EXPECT_EQ(module->redraws, 24);
    host.Paint(Sprite(200, 300), Sprite(10, 10), mouse, keys, &loop);
    // The rename is used up by one paint, so a second paint adds nothing.
    EXPECT_EQ(module->redraws, 24);

    // Selecting a parameter of this host redraws it, and again when it is left.
    api->focusHost = 6;
    // Parameter 3 of host 6, the number this host was constructed with. One redraw shows it
    // selected, and the next, after the focus has left, shows it plain again.
    api->focusParameter = 3;
    host.Paint(Sprite(200, 300), Sprite(10, 10), mouse, keys, &loop);
    EXPECT_EQ(module->redraws, 25);
    api->focusParameter = -1;
    host.Paint(Sprite(200, 300), Sprite(10, 10), mouse, keys, &loop);
    EXPECT_EQ(module->redraws, 26);
    // The render loop's first frame redraws everything.
    loop.frames = 1;
    host.Paint(Sprite(200, 300), Sprite(10, 10), mouse, keys, &loop);
    EXPECT_EQ(module->redraws, 50);
}

// The audio pass must not wait for painting. It goes on without ObserveFrame when it can't have
// the lock, and the frame is still returned.
TEST_F(ModuleHostProcessorTest, AudioPassSkipsObserveFrameWhilePaintHoldsTheLock)
{
    ModuleHostProcessor host(parent, "Watcher", 6);
    WatchModule* module = HostWatchModule(host);
    OndrelFrame frame;
    SignalBlock block(256);
    EXPECT_EQ(host.ProcessAudioFrame(block, &frame), &frame);
    EXPECT_EQ(module->observed.load(), 1);

    // Set before the painter starts, or the paint pass could run through without stopping.
    module->holdPaint.store(true);
    std::thread painter([&] {
        MouseState mouse;
        KeyState keys;
        host.Paint(Sprite(200, 300), Sprite(10, 10), mouse, keys, nullptr);
    });
    // Waits until PaintBody has been entered. Starting the audio passes earlier could let them
    // take the lock before the painter does.
    while (!module->painting.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::thread audio([&] {
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(host.ProcessAudioFrame(block, &frame), &frame);
    });
    // This join is the real check: a pass that blocked on the lock would never return, since the
    // painter is released only further down.
    audio.join();
    EXPECT_EQ(module->observed.load(), 1);
    // Must come before the join, because the painter loops until it sees this.
    module->holdPaint.store(false);
    painter.join();
    EXPECT_EQ(host.ProcessAudioFrame(block, &frame), &frame);
    // The count is 2 and not 7: the five skipped frames are not made up for later.
    EXPECT_EQ(module->observed.load(), 2);
    EXPECT_EQ(host.ProcessAudioFrame(block, nullptr), nullptr);
}

// Twenty parameters split into 0 to 6, 7 to 13 and 14 to 19. The -2 stands between groups, so none
// follows the last one.
TEST_F(ModuleHostProcessorTest, ParameterGroupsOfAtMostSeven)
{
    ModuleHostProcessor host(parent, "Groups", 3);
    for (int i = 0; i < 20; ++i)
        host.parameterNames.push_back("p" + std::to_string(i));
    std::vector<int> groups;
    host.GetParameterGroups(3, groups);
    std::vector<int> expected;
    for (int i = 0; i <= 6; ++i)
        expected.push_back(i);
    expected.push_back(-2);
    for (int i = 7; i <= 13; ++i)
        expected.push_back(i);
    expected.push_back(-2);
    for (int i = 14; i <= 19; ++i)
        expected.push_back(i);
    EXPECT_EQ(groups, expected);
    groups.clear();
    // Neither 0 nor -2 as first argument adds anything to the list.
    host.GetParameterGroups(0, groups);
    host.GetParameterGroups(-2, groups);
    EXPECT_TRUE(groups.empty());
    EXPECT_EQ(host.GetParameterName(19), "p19");
    // Index 20 is one past the last name and gives an empty string, as does the negative program
    // index below.
    EXPECT_EQ(host.GetParameterName(20), "");
    EXPECT_EQ(host.GetParameterText(2), "0.000000");
    EXPECT_EQ(host.GetProgramName(-1), "");
    EXPECT_EQ(host.GetNumPrograms(), 1);
    EXPECT_EQ(host.GetEditorWidth(3), 6);
}

TEST_F(ModuleHostProcessorTest, DescribesItselfAsAnNhxModuleOfCorvane)
{
    ModuleHostProcessor host(parent, "Echo", "An echo", 3);
    juce::PluginDescription d;
    host.fillInPluginDescription(d);
    EXPECT_EQ(d.pluginFormatName, "NHX");
    EXPECT_EQ(d.category, "NHX");
    EXPECT_EQ(d.manufacturerName, "Corvane");
    EXPECT_EQ(d.version, "1.0");
    EXPECT_EQ(d.name, "Echo");
    EXPECT_EQ(d.descriptiveName, "An echo");
    // The identifier is the host's name here, since no library file is involved.
    EXPECT_EQ(d.fileOrIdentifier, "Echo");
    EXPECT_EQ(d.numInputChannels, 2);
    const juce::Time t = d.lastFileModTime;
    EXPECT_EQ(t.getYear(), 2015);
    // JUCE counts months from 0, so 1 is February, while the day of the month counts from 1.
    EXPECT_EQ(t.getMonth(), 1);
    EXPECT_EQ(t.getDayOfMonth(), 1);
    EXPECT_EQ(t.getHours(), 1);
    EXPECT_EQ(t.getMinutes(), 1);
    EXPECT_EQ(host.GetPluginIdentifier(), "Echo");

    const juce::PluginDescription builtIn = MakeBuiltInDescription("Looper", "Loops");
    EXPECT_EQ(builtIn.pluginFormatName, "Built-in");
    EXPECT_EQ(builtIn.category, "CORVANE/Looper");
    EXPECT_EQ(builtIn.manufacturerName, "CORVANE");
}

// The rate and block size must reach the module unchanged and in this order, so the test uses two
// different numbers.
TEST_F(ModuleHostProcessorTest, PrepareReachesTheModuleAndSetsThePreparedFlag)
{
    struct PrepareModule : PlainModule
    {
        using PlainModule::PlainModule;
        void Prepare(bool, int32_t rate, int32_t block) override
        {
            preparedRate = rate;
            preparedBlock = block;
        }
        int preparedRate = 0, preparedBlock = 0;
    };
    ModuleHostProcessor host(parent, "Prep", 2);
    auto* module = new PrepareModule(*host.GetModuleAPI());
    host.SetModule(module);
    // Setting a module does not count as preparing: the flag changes with the Prepare call.
    EXPECT_FALSE(host.prepared.load());
    host.Prepare(44100, 256);
    EXPECT_TRUE(host.prepared.load());
    EXPECT_EQ(module->preparedRate, 44100);
    EXPECT_EQ(module->preparedBlock, 256);
}

TEST_F(ModuleHostProcessorTest, WithoutARegisteredMakerTheHostGetsTheProxyApi)
{
    // Undoes the fixture's registration before the host is constructed, since that is when the API
    // is chosen.
    SetModuleAPIMaker(nullptr);
    ModuleHostProcessor host(parent, "Proxy", 3);
    ASSERT_NE(host.GetModuleAPI(), nullptr);
    EXPECT_NE(dynamic_cast<SecretModuleAPI*>(host.GetModuleAPI()), nullptr);
}
