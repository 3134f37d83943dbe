// The rack as the program's base view on a real controller: the audio
// configuration warnings, the patch stepper, user messages turned into
// warning and download pages, the rack's keys, the remote edition's page
// (host 5's plug-in view, or none), the graphics-memory log line and the page
// slide that the server information's start-up texts ask for.
#include "FrameDriver.h"
#include "PluginViewTestSupport.h"
#include "app/ControllerTestSupport.h"

#include "app/PatchSelectorView.h"
#include "app/ServerInformation.h"
#include "engine/OndrelEngine.h"
#include "engine/OndrelPlayer.h"
#include "framework/ModuleHostProcessor.h"
#include "framework/MotherModuleAPI.h"
#include "framework/PatchInfo.h"
#include "tests/support/FakeOpener.h"
#include "ui/AudioDevicesView.h"
#include "ui/BufferSizeWarningView.h"
#include "ui/DownloadAddresses.h"
#include "ui/DownloadPluginWarningView.h"
#include "ui/EULAView.h"
#include "ui/MainComponent.h"
#include "ui/ModulesView.h"
#include "ui/PatchStepperView.h"
#include "ui/PluginView.h"
#include "ui/PreferencesView.h"
#include "ui/Rack.h"
#include "ui/VIZIWarningView.h"

#include <gtest/gtest.h>

#include <algorithm>

using uitest::FrameDriver;

namespace
{
using Wrapper = juce::AudioProcessor::WrapperType;

// Holds a controller and a render loop that exist only after Start. Tests set the engine's audio
// values, post messages or queue keys, then advance the loop frame by frame and look at its stack
// of views: the rack at index 0 and one overlay at index 1.
class RackTest : public ::testing::Test
{
protected:
    // The first-run scroll is reset through a static call, so its state outlives a fixture.
    // Without the reset, the test of the start-up slide would depend on which tests had run before
    // it in the same process.
    void SetUp() override
    {
        apptest::ClearDataFolder();
        EULAView::WriteMarker();
        Rack::ResetFirstRunScroll();
    }
    // The loop goes first, because it was built on a reference to the controller. Resetting an
    // empty pointer does nothing, so a test may call this itself before the framework does.
    void TearDown() override
    {
        loop.reset();
        controller.reset();
    }
    // The audio values are set after the loop is made but before a frame has run, so the rack
    // meets them from its first frame on. Call TearDown before a second Start: the controller is
    // replaced first, and an old loop would still refer to the one that went.
    void Start(Wrapper wrapper, int rate = 48000, int block = 128, const juce::String& product = "Tonvik")
    {
        controller = apptest::MakeController(wrapper, product);
        loop = MakeLoop();
        SetAudio(rate, block);
    }
    // Start calls this once the controller exists, so an override can build on it, as the graphics
    // memory fixture does.
    virtual std::unique_ptr<MainComponent> MakeLoop() { return std::make_unique<MainComponent>(*controller, nullptr); }
    // Stands in for an audio device. Prepare is called only when the rate changes, and the block
    // size and the excess are stored after it, so nothing that Prepare does to them can last.
    void SetAudio(int rate, int block, int excess = 0)
    {
        OndrelEngine& engine = *controller->GetEngine();
        if (engine.GetSampleRate() != rate)
            engine.Prepare(rate);
        engine.hostBlockSize.store(block);
        engine.fifoResetLevel.store(excess);
    }
    void Frame() { driver.Run(*loop); }
    // Gives nullptr in the frame between the closing of a rack and the arrival of the next, so
    // tests assert on it before they use it.
    Rack* TheRack() { return loop->GetViewCount() >= 1 ? dynamic_cast<Rack*>(loop->GetView(0)) : nullptr; }
    // Answers only when exactly two views are open. A non-null overlay therefore also shows that a
    // new page took the place of the old one and was not stacked on top of it.
    View* Overlay() { return loop->GetViewCount() == 2 ? loop->GetView(1) : nullptr; }
    // A cast of nullptr gives nullptr, so a missing overlay and one of another type both come back
    // as null.
    template <typename Page>
    Page* OverlayAs()
    {
        return dynamic_cast<Page*>(Overlay());
    }
    // Clicks the middle of the rectangle, cut to whole pixels: x 100 with width 50 gives 125. The
    // frame at the end is part of the click, so callers can look at its effect at once.
    void Click(const Sprite& rect)
    {
        loop->InputMove(static_cast<int>(rect.xx + rect.ww / 2), static_cast<int>(rect.yy + rect.hh / 2));
        loop->InputPress(false);
        loop->InputRelease(false, false);
        Frame();
    }
    // Only queues the key, so several can be put in before one Frame handles them. The arguments
    // are not in the order of the key's fields, where the modifiers come before the character.
    void Press(int code, char16_t character, int modifiers = 0) { loop->PushKey({code, modifiers, character}); }
    MotherModuleAPI& Api() { return *controller->GetModuleHost(); }

    // Declared before the loop, so that the loop is destroyed first even without TearDown.
    std::unique_ptr<TonvikInterface> controller;
    std::unique_ptr<MainComponent> loop;
    FrameDriver driver;
};

// Every rule of the message table, in the order they are tried.
TEST(BufferSizeWarningMessage, EachRowOfTheTable)
{
    struct Case
    {
        bool standalone;
        int rate, block, excess;
        const char* message;
    };
    // The order differs between the builds. At 96000 with block size 0 the standalone program
    // complains about the rate, while the plug-in reports missing audio. Rates are shown in whole
    // kilohertz, 22050 as 22 and 88200 as 88, and the excess counts even when the block size
    // itself is fine, as with 128 and 300.
    const Case cases[] = {
        {true, 0, 128, 0, "Not receiving any audio from the audio interface..."},
        {true, 96000, 0, 0,
         "Your interface runs an unsupported samplerate (96 KHz). This BETA version only run at 44.1KHz or 48Khz."},
        {true, 22050, 128, 0,
         "Your interface runs an unsupported samplerate (22 KHz). This BETA version only run at 44.1KHz or 48Khz."},
        {true, 48000, 0, 0, "Your audio interface isn't running..."},
        {true, 44100, 512, 0, "Buffer size is too high for real time usage (512). Set it to 128."},
        {true, 48000, 128, 300, "Your audio system runs at a unsupported buffer size. (128). Set it to 128."},
        {false, 96000, 0, 0,
         "Your DAW isn't sending any audio to TONVIK. Enable the guitar input/monitoring for the track."},
        {false, 88200, 128, 0,
         "Your DAW runs an unsupported samplerate (88 KHz). This BETA version only runs with a samplerate of "
         "44.1KHz or 48Khz."},
        {false, 48000, 512, 0,
         "Your DAW is running at an unsupported buffer size of 512. This is too high for real time usage. Enable "
         "input monitoring the guitar track and make sure your DAW it is processing small buffer sizes (128)."},
        {false, 48000, 256, 192,
         "Your DAW runs at a variable buffer size and it causes latency problems (192). Set your DAW to run fixed "
         "size buffers at 128."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BufferSizeWarningView::MessageFor(c.standalone, c.rate, c.block, c.excess), c.message)
            << c.standalone << " " << c.rate << " " << c.block;
}

TEST(BufferSizeWarningMessage, OnlyTheFirstThirtyCharactersDecideARedraw)
{
    struct Case
    {
        const char* text;
        const char* shown;
        bool differs;
    };
    // In the first row the numbers 1024 and 512 stand behind the thirtieth character, so they make
    // no difference. In a short text the last character does not count: "abc" passes for "abd" but
    // not for "xbc". An empty new text is no difference, while an empty shown text is one.
    const Case cases[] = {
        {"Buffer size is too high for real time usage (1024). Set it to 128.",
         "Buffer size is too high for real time usage (512). Set it to 128.", false},
        {"Your audio interface isn't running...", "Buffer size is too high for real time usage (512). Set it to 128.",
         true},
        {"abc1", "abc2", false},
        {"abc", "abd", false},
        {"abc", "xbc", true},
        {"abcdef", "ab", true},
        {"", "anything", false},
        {"Not receiving any audio from the audio interface...", "", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BufferSizeWarningView::PrefixDiffers(c.text, c.shown), c.differs) << c.text << " / " << c.shown;
}

// Pins the limits from both sides: block sizes 1 and 256 pass, 0 and 257 fail. An excess of 128
// fails although rate and block size are both fine.
TEST(RackAudioCheck, AcceptableConfigurations)
{
    EXPECT_TRUE(Rack::IsAcceptable(44100, 128, 0));
    EXPECT_TRUE(Rack::IsAcceptable(48000, 1, 0));
    EXPECT_TRUE(Rack::IsAcceptable(48000, 256, 0));
    EXPECT_FALSE(Rack::IsAcceptable(48000, 257, 0));
    EXPECT_FALSE(Rack::IsAcceptable(48000, 0, 0));
    EXPECT_FALSE(Rack::IsAcceptable(96000, 128, 0));
    EXPECT_FALSE(Rack::IsAcceptable(48000, 128, 128));
}

TEST_F(RackTest, TheRackIsTheBaseViewWithLightBackgroundAndTheModulePage)
{
    Start(juce::AudioProcessor::wrapperType_Standalone);
    Frame(); // the rack arrives at the end of the first frame
    Frame();
    Rack* rack = TheRack();
    ASSERT_NE(rack, nullptr);
    EXPECT_EQ(rack->GetKind(), 0);
    EXPECT_TRUE(rack->IsStandalone());
    EXPECT_EQ(Overlay(), nullptr);
    EXPECT_NE(dynamic_cast<ModulesView*>(rack->GetChildPage()), nullptr);
    const std::vector<Sprite>& sprites = driver.drawn.at(0);
    ASSERT_GE(sprites.size(), 2u);
    EXPECT_EQ(sprites[0].kind, kSpriteCircle);
    EXPECT_FLOAT_EQ(sprites[0].xx, 0.5f);
    EXPECT_FLOAT_EQ(sprites[0].yy, 3.0f);
    EXPECT_FLOAT_EQ(sprites[0].ww, 0.5f);
    EXPECT_FLOAT_EQ(sprites[0].hh, 1.0f);
    EXPECT_EQ(sprites[1].texture, rack->GetBackgroundTexture());
    EXPECT_FLOAT_EQ(sprites[1].ww, driver.area.ww);
    EXPECT_FLOAT_EQ(sprites[1].hh, driver.area.hh);
    EXPECT_GT(sprites.size(), 2u); // the module page's sprites follow
    EXPECT_EQ(loop->GetScroller(0).GetPosition(), 0.0);
}

// The rate is fine here and only the block size is 0, so the warning must not count as one about
// the sample rate. That flag matters later, because a rate warning goes away by itself and a block
// size warning does not.
TEST_F(RackTest, HostBlockZeroAtStartOpensTheWarningInTheRacksFirstFrame)
{
    Start(juce::AudioProcessor::wrapperType_Standalone, 48000, 0);
    Frame();
    Frame(); // the rack's first frame
    auto* warning = OverlayAs<BufferSizeWarningView>();
    ASSERT_NE(warning, nullptr);
    EXPECT_FALSE(warning->IsForSampleRate());
    // The warning was opened during the frame before; its text is looked at after it has had a
    // frame of its own to draw in.
    Frame();
    EXPECT_EQ(warning->GetShownMessage(), "Your audio interface isn't running...");
    EXPECT_TRUE(warning->GetMessageTexture()->GetLayer(0)->ContainsText("Your audio interface isn't running..."));
}

// Once the rate is right, one frame closes every view, the rack included, and the next brings a
// new rack. The test looks at the empty stack in between, so it depends on the exact number of
// frames.
TEST_F(RackTest, NinetySixKilohertzWarnsAndFortyEightClosesTheWarningAndRebuildsTheRack)
{
    Start(juce::AudioProcessor::wrapperType_Standalone, 96000, 128);
    Frame();
    Frame();
    Frame();
    auto* warning = OverlayAs<BufferSizeWarningView>();
    ASSERT_NE(warning, nullptr);
    EXPECT_TRUE(warning->IsForSampleRate());
    EXPECT_EQ(warning->GetShownMessage(),
              "Your interface runs an unsupported samplerate (96 KHz). This BETA version only run at 44.1KHz or "
              "48Khz.");
    ASSERT_NE(warning->GetSettingsButton(), nullptr);
    // More frames open no second warning.
    Frame();
    EXPECT_EQ(Overlay(), warning);

    SetAudio(48000, 128);
    Frame(); // every view closes
    EXPECT_EQ(loop->GetViewCount(), 0);
    Frame(); // a new rack, alone
    ASSERT_NE(TheRack(), nullptr);
    EXPECT_EQ(loop->GetViewCount(), 1);
    Frame();
    EXPECT_EQ(Overlay(), nullptr);
}

TEST_F(RackTest, TheAudioSettingsButtonOpensTheDevicesPageInTheWarningsPlace)
{
    Start(juce::AudioProcessor::wrapperType_Standalone, 96000, 128);
    Frame();
    Frame();
    Frame();
    ASSERT_NE(OverlayAs<BufferSizeWarningView>(), nullptr);
    Click(BufferSizeWarningView::SettingsButtonRect(BufferSizeWarningView::BoxFor(driver.area)));
    // The overlay is found only with two views open, so the devices page has replaced the warning
    // and does not lie above it.
    ASSERT_NE(Overlay(), nullptr);
    EXPECT_EQ(OverlayAs<BufferSizeWarningView>(), nullptr);
    EXPECT_NE(dynamic_cast<AudioDevicesView*>(Overlay()), nullptr);
}

// The counterpart of the sample rate test: here the good values leave the warning and the rack as
// they are, and it takes Escape to close the page.
TEST_F(RackTest, ABlockSizeWarningStaysAfterTheFixUntilClosed)
{
    Start(juce::AudioProcessor::wrapperType_Standalone, 48000, 512);
    Frame();
    Frame();
    auto* warning = OverlayAs<BufferSizeWarningView>();
    ASSERT_NE(warning, nullptr);
    SetAudio(48000, 128);
    for (int i = 0; i < 5; ++i)
        Frame();
    EXPECT_EQ(Overlay(), warning);
    Press(View::kKeyEscape, 27);
    Frame();
    EXPECT_EQ(Overlay(), nullptr);
    // One more frame gives the rack a chance to open the warning again; with the block size at 128
    // it must not.
    Frame();
    EXPECT_EQ(Overlay(), nullptr);
    ASSERT_NE(TheRack(), nullptr);
}

// The plug-in's warning has no settings button. Only two pieces of the text are looked for here,
// as the table test above compares it in full.
TEST_F(RackTest, PlugInWithFiveHundredTwelveFrameBlocksAsksForOneHundredTwentyEight)
{
    Start(juce::AudioProcessor::wrapperType_VST3, 48000, 512);
    Frame();
    Frame();
    Frame();
    auto* warning = OverlayAs<BufferSizeWarningView>();
    ASSERT_NE(warning, nullptr);
    EXPECT_FALSE(warning->IsStandalone());
    EXPECT_EQ(warning->GetSettingsButton(), nullptr);
    const std::string& text = warning->GetShownMessage();
    EXPECT_NE(text.find("buffer size of 512."), std::string::npos) << text;
    EXPECT_NE(text.find("small buffer sizes (128)"), std::string::npos) << text;
}

// The posted text is acted on by the rack's next frame, which raises the patch's row count by one
// and closes all views together. The frame after that builds the new rack, which is why the count
// of rows is read from the patch and not from a view.
TEST_F(RackTest, GraphicsMemoryAddsARowAndClosesEveryView)
{
    Start(juce::AudioProcessor::wrapperType_Standalone);
    Frame();
    Frame();
    const int rows = Api().GetPatchInfo().rows;
    Api().PostMessage("The sprite server ran out of graphics memory");
    Frame();
    EXPECT_EQ(Api().GetPatchInfo().rows, rows + 1);
    EXPECT_EQ(loop->GetViewCount(), 0);
    Frame();
    EXPECT_NE(TheRack(), nullptr);
}

// Runs the whole way from a posted message to the call of the desktop's opener: the rack
// recognises the name in the text, opens the page, and the click both closes the page and hands
// over the address.
TEST_F(RackTest, DownloadOffersOpenTheirPages)
{
    struct Case
    {
        const char* message;
        const char* address;
        const char* description;
        bool vizi;
    };
    const Case cases[] = {
        {"Please install Surge XT", DownloadAddresses::kSurgeXT, "Surge XT is an awesome open-source synthesizer.",
         false},
        {"Podolski is missing", DownloadAddresses::kPodolski, "Podolski a free lightweight synth by U-he.", false},
        {"This patch uses VIZI", DownloadAddresses::kVIZI, VIZIWarningView::kDescription, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.message);
        // Each case has an opener of its own, so the one call waited for below belongs to this
        // case's click.
        testsupport::FakeOpener opener;
        Start(juce::AudioProcessor::wrapperType_Standalone);
        Frame();
        Frame();
        Api().PostMessage(c.message);
        Frame();
        auto* page = OverlayAs<DownloadPluginWarningView>();
        ASSERT_NE(page, nullptr);
        // The VIZI page is a kind of download page, so the cast to the base type above accepts all
        // three cases and this one tells them apart.
        EXPECT_EQ(dynamic_cast<VIZIWarningView*>(page) != nullptr, c.vizi);
        EXPECT_EQ(page->GetAddress(), c.address);
        EXPECT_TRUE(page->GetMessageTexture()->GetLayer(0)->ContainsText(c.message));
        EXPECT_TRUE(page->GetDescriptionTexture()->GetLayer(0)->ContainsText(c.description));
        Frame();
        Click(DownloadPluginWarningView::DownloadButtonRect(DownloadPluginWarningView::BoxFor(driver.area)));
        EXPECT_EQ(Overlay(), nullptr);
        const juce::StringArray calls = opener.WaitForCalls(1);
        ASSERT_EQ(calls.size(), 1);
        EXPECT_EQ(calls[0].toStdString(), std::string("1|") + c.address);
        // Ends the case by hand, so that the loop is gone before the next Start replaces the
        // controller it refers to.
        TearDown();
    }
}

TEST_F(RackTest, AClickBesideTheDownloadButtonDismissesThePageWithoutOpeningAnything)
{
    testsupport::FakeOpener opener;
    Start(juce::AudioProcessor::wrapperType_VST3);
    Frame();
    Frame();
    Api().PostMessage("Surge XT not found");
    Frame();
    ASSERT_NE(OverlayAs<DownloadPluginWarningView>(), nullptr);
    const Sprite button = DownloadPluginWarningView::DownloadButtonRect(DownloadPluginWarningView::BoxFor(driver.area));
    // Moves the click three button heights up and keeps it in the same column: a button 40 high at
    // y 500 becomes a rectangle at 380, whose middle is 400.
    Sprite beside = button;
    beside.yy -= 3.0f * button.hh;
    Click(beside);
    EXPECT_EQ(Overlay(), nullptr);
    EXPECT_FALSE(opener.calls().exists());
    // A later page's download click opens its own address: once that call
    // arrives, the earlier click would have arrived before it.
    Frame();
    Api().PostMessage("Podolski is missing");
    Frame();
    ASSERT_NE(OverlayAs<DownloadPluginWarningView>(), nullptr);
    Frame();
    // The rectangle from the first page fits the second too, since it is worked out from the area
    // alone. Comparing the whole list also rules out a late call from the first click.
    Click(button);
    const juce::StringArray calls = opener.WaitForCalls(1);
    EXPECT_EQ(calls, juce::StringArray(juce::String("1|") + DownloadAddresses::kPodolski));
}

// A message that arrives while a page is open is taken and dropped, not kept for later. The empty
// TakeMessage shows that it is gone, and the frames after Escape show that no page follows for it.
TEST_F(RackTest, ASecondMessageWhileAWarningShowsIsLost)
{
    Start(juce::AudioProcessor::wrapperType_Standalone);
    Frame();
    Frame();
    Api().PostMessage("First problem");
    Frame();
    auto* first = OverlayAs<WarningView>();
    ASSERT_NE(first, nullptr);
    Api().PostMessage("Second problem");
    Frame();
    EXPECT_EQ(Overlay(), first);
    EXPECT_EQ(Api().TakeMessage(), "");
    Press(View::kKeyEscape, 27);
    Frame();
    Frame();
    EXPECT_EQ(Overlay(), nullptr);
}

// Left at index 0 stays at 0. The next three keys are handled within one frame, in turn: 0 goes to
// 1, to 2 and back to 1.
TEST_F(RackTest, KeysMoveTheBlockIndexAndOpenPages)
{
    Start(juce::AudioProcessor::wrapperType_Standalone);
    Frame();
    Frame();
    OndrelEngine& engine = *controller->GetEngine();
    engine.SetBlockIndex(0);
    Press(View::kKeyLeft, 0);
    Frame();
    EXPECT_EQ(engine.GetBlockIndex(), 0);
    Press(View::kKeyRight, 0);
    Press(View::kKeyRight, 0);
    Press(View::kKeyLeft, 0);
    Frame();
    EXPECT_EQ(engine.GetBlockIndex(), 1);

    // 'p' twice before the next frame: one menu.
    Press('P', u'p');
    Press('P', u'p');
    Frame();
    // The key leaves an action pending and does not open the menu in the same frame. The second
    // 'p' adds no further menu, so the loop ends up with two views and not three.
    EXPECT_TRUE(TheRack()->HasPendingAction());
    EXPECT_EQ(Overlay(), nullptr);
    Frame(); // the action opens the menu
    Frame();
    EXPECT_NE(dynamic_cast<PreferencesView*>(Overlay()), nullptr);
    EXPECT_EQ(loop->GetViewCount(), 2);
    Press(View::kKeyEscape, 27);
    Frame();
    EXPECT_EQ(Overlay(), nullptr);

    // Enter works without the detour of a pending action: the patch selector is open after the
    // frame that handles the key.
    Press(View::kKeyEnter, 13);
    Frame();
    EXPECT_NE(dynamic_cast<PatchSelectorView*>(Overlay()), nullptr);
}

TEST_F(RackTest, RClosesTheRackAndTheNextFrameBuildsANewOne)
{
    Start(juce::AudioProcessor::wrapperType_Standalone);
    Frame();
    Frame();
    ASSERT_NE(TheRack(), nullptr);
    Press('R', u'r');
    Frame();
    EXPECT_EQ(loop->GetViewCount(), 0);
    Frame();
    ASSERT_NE(TheRack(), nullptr);
    // The new rack came in with the frame before; its child page is looked for after the rack has
    // had a frame of its own.
    Frame();
    EXPECT_NE(TheRack()->GetChildPage(), nullptr);
}

class PatchStepperTest : public RackTest
{
protected:
    // Three patches saved from the controller's rack into the patches folder.
    void SavePatches()
    {
        // Start must have run, because the controller writes the files, and the folder member is
        // valid only from here on. A failed save ends this helper but not the test that called it.
        folder = apptest::DataFolder().getChildFile("Patches/Tonvik");
        for (const char* name : {"Alpha.patch", "Beta.patch", "Sub/Gamma.patch"})
        {
            const juce::File file = folder.getChildFile(name);
            // Gamma lies in a subfolder, so the parent is created for each file before it is
            // saved.
            file.getParentDirectory().createDirectory();
            ASSERT_TRUE(controller->SavePatch(file)) << name;
        }
    }
    juce::File folder;
};

// The engine's step value is a distance from the current patch, here Alpha at index 0 of three. A
// value of -1 wraps round to index 2, Gamma, and 1 leads to Beta.
TEST_F(PatchStepperTest, StepsWrapAroundPickingLoadsAndZeroCloses)
{
    Start(juce::AudioProcessor::wrapperType_Standalone);
    SavePatches();
    controller->GetPatchInfo().path = folder.getChildFile("Alpha.patch").getFullPathName().toStdString();
    Frame();
    Frame();
    OndrelEngine& engine = *controller->GetEngine();
    engine.patchStepper.store(-1);
    Frame();
    auto* stepper = OverlayAs<PatchStepperView>();
    ASSERT_NE(stepper, nullptr);
    const std::vector<std::string> expected = {"Alpha.patch", "Beta.patch", "Sub/Gamma.patch"};
    EXPECT_EQ(stepper->GetPatches(), expected);
    EXPECT_EQ(stepper->GetRelativePath(), "Alpha.patch");
    EXPECT_EQ(stepper->GetCurrentIndex(), 0);
    EXPECT_EQ(stepper->GetTargetName(), "Sub/Gamma.patch");
    Frame();
    // The new value replaces the old one and is not added to it: -1 and 1 summed would point back
    // at Alpha, but Beta is expected.
    engine.patchStepper.store(1);
    Frame();
    EXPECT_EQ(stepper->GetTargetName(), "Beta.patch");

    engine.patchStepper.store(0);
    Frame();
    EXPECT_EQ(Overlay(), nullptr);

    engine.patchStepper.store(2);
    Frame();
    stepper = OverlayAs<PatchStepperView>();
    ASSERT_NE(stepper, nullptr);
    // Picks row 1 directly, so Beta is loaded although the step value of 2 points at Gamma. The
    // load is finished by the ticks that follow, and only then is the path compared.
    stepper->SelectItem(1, PatchStepperView::kItemColumn, 0.0f);
    ASSERT_TRUE(apptest::TickUntilIdle(*controller));
    EXPECT_EQ(juce::File(controller->GetPatchInfo().path), folder.getChildFile("Beta.patch"));
    // The changed patch closes the stepper.
    Frame();
    EXPECT_EQ(OverlayAs<PatchStepperView>(), nullptr);
}

TEST_F(PatchStepperTest, ANonZeroStepCountReplacesAnotherOverlay)
{
    Start(juce::AudioProcessor::wrapperType_Standalone);
    SavePatches();
    Frame();
    Frame();
    Press(View::kKeyEnter, 13);
    Frame();
    ASSERT_NE(dynamic_cast<PatchSelectorView*>(Overlay()), nullptr);
    // A step is enough to push out a page that is already open; with the view count still at two,
    // the patch selector has gone and is not hidden underneath.
    controller->GetEngine()->patchStepper.store(1);
    Frame();
    auto* stepper = OverlayAs<PatchStepperView>();
    ASSERT_NE(stepper, nullptr);
    EXPECT_EQ(loop->GetViewCount(), 2);
    // No current patch in the folder: the first entry counts as current.
    EXPECT_EQ(stepper->GetTargetName(), "Beta.patch");
}
} // namespace

namespace
{
// Calls the rack's Key directly, because its answer is part of the check: true when the rack takes
// the key, false when it leaves it alone.
TEST_F(RackTest, BackspaceTurnsTheSelectedCableBackIntoAPlainParameter)
{
    Start(juce::AudioProcessor::wrapperType_Standalone);
    Frame();
    Frame();
    Rack* rack = TheRack();
    ASSERT_NE(rack, nullptr);
    // Sets up a cable that ends in parameter 1 of host 8. The assertion on its kind makes sure
    // that the later checks start from a real cable.
    ASSERT_TRUE(Api().ConnectParameters(7, 2, 8, 1));
    ASSERT_EQ(Api().GetParameterBlock(8)[1].kind, kCableKind);

    // Nothing selected: the cable stays.
    Api().SetFocusParameter(PluginHostID(0), -1);
    // Backspace counts as handled even when no parameter is selected, although it then changes
    // nothing.
    EXPECT_TRUE(rack->Key({8, 0, 8}));
    EXPECT_EQ(Api().GetParameterBlock(8)[1].kind, kCableKind);

    // With a modifier Backspace is no rack key.
    Api().SetFocusParameter(PluginHostID(8), 1);
    EXPECT_FALSE(rack->Key({8, 1, 8}));
    EXPECT_EQ(Api().GetParameterBlock(8)[1].kind, kCableKind);

    EXPECT_TRUE(rack->Key({8, 0, 8}));
    EXPECT_EQ(Api().GetParameterBlock(8)[1].kind, 0);
    // The link has to be cleared along with the kind, so that the plain parameter keeps no pointer
    // to the cable's source.
    EXPECT_EQ(Api().GetParameterBlock(8)[1].link, nullptr);
}
} // namespace

namespace
{
// The remote edition: the rack's page is the plug-in view of host index 5.
class RemoteRackTest : public RackTest
{
protected:
    void StartRemote() { Start(juce::AudioProcessor::wrapperType_Standalone, 48000, 128, Rack::kRemoteProductName); }
    OndrelPlayer& Player() { return *controller->GetPlayer(); }
};

// Host 5 is filled before the first frame, because the rack chooses its page once and does not ask
// again. The page has to edit this very host object, which the test and the slot share through the
// shared pointer.
TEST_F(RemoteRackTest, ThePageIsThePluginViewOfHostFive)
{
    StartRemote();
    ASSERT_EQ(Api().GetHostInfo().productName, Rack::kRemoteProductName);
    auto host = std::make_shared<ModuleHostProcessor>(Api(), "Counter", Rack::kRemoteHost);
    auto* module = new viewtest::CountingModule(*host->GetModuleAPI());
    host->SetModule(module);
    Player().GetSlot(Rack::kRemoteHost).SetProcessor(host);
    host->Prepare(48000, 128);

    Frame();
    Frame();
    Rack* rack = TheRack();
    ASSERT_NE(rack, nullptr);
    auto* page = dynamic_cast<PluginView*>(rack->GetChildPage());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(dynamic_cast<ModulesView*>(rack->GetChildPage()), nullptr);
    EXPECT_EQ(page->GetHostIndex(), Rack::kRemoteHost);
    EXPECT_EQ(page->GetEditedObject(), host.get());

    // The module's panel is drawn over the whole area, after the light and the
    // background.
    Frame();
    EXPECT_GE(module->paints, 1);
    const std::vector<Sprite>& sprites = driver.drawn.at(0);
    ASSERT_GE(sprites.size(), 3u);
    EXPECT_EQ(sprites[0].kind, kSpriteCircle);
    EXPECT_EQ(sprites[1].texture, rack->GetBackgroundTexture());
    bool panel = false;
    // Starts at index 2, behind the light and the background. The panel is known by its meter of
    // 0.25 together with the full width of the area; 0.25 is exact in binary, so comparing with ==
    // is sound.
    for (size_t i = 2; i < sprites.size(); ++i)
        panel = panel || (sprites[i].meter == 0.25f && sprites[i].ww == driver.area.ww);
    EXPECT_TRUE(panel);
}

// Without a processor in host 5 the rack has no child page, and exactly two sprites are drawn.
// This must be a lasting state: the same rack is still open after further frames.
TEST_F(RemoteRackTest, WithHostFiveEmptyTheRackDrawsOnlyItsLightAndBackground)
{
    StartRemote();
    Player().GetSlot(Rack::kRemoteHost).SetProcessor(nullptr);
    ASSERT_EQ(controller->GetSlot(Rack::kRemoteHost), nullptr);

    Frame();
    Frame();
    Rack* rack = TheRack();
    ASSERT_NE(rack, nullptr);
    EXPECT_EQ(rack->GetChildPage(), nullptr);
    const std::vector<Sprite>& sprites = driver.drawn.at(0);
    ASSERT_EQ(sprites.size(), 2u);
    EXPECT_EQ(sprites[0].kind, kSpriteCircle);
    EXPECT_EQ(sprites[1].texture, rack->GetBackgroundTexture());
    EXPECT_TRUE(rack->GetAPI()->GetConnections().empty());

    // The rack stays open frame after frame, and its frame answers true.
    for (int i = 0; i < 3; ++i)
        Frame();
    EXPECT_EQ(TheRack(), rack);
    EXPECT_EQ(loop->GetViewCount(), 1);
    EXPECT_EQ(driver.drawn.at(0).size(), 2u);
    MouseState mouse;
    KeyState keys;
    // Drawn directly, since the frames run by the driver do not hand the rack's own answer back to
    // the test.
    EXPECT_TRUE(rack->_Draw(driver.area, mouse, keys));
    EXPECT_EQ(rack->GetChildPage(), nullptr) << "made once, not asked for again";
}

// A render loop whose sprite server reports that it is out of graphics memory.
class OutOfGraphicsMemoryLoop : public MainComponent
{
public:
    using MainComponent::MainComponent;
    // Gives the same answer for whatever page is asked about and notes the page number. Going by
    // the log test, true is the answer that makes the rack report full graphics memory, in spite
    // of the method's name.
    bool IsTextureUploaded(int page) override
    {
        asked.push_back(page);
        return full;
    }
    bool full = true;
    std::vector<int> asked;
};

class RackGraphicsMemoryTest : public RackTest
{
protected:
    std::unique_ptr<MainComponent> MakeLoop() override
    {
        auto made = std::make_unique<OutOfGraphicsMemoryLoop>(*controller, nullptr);
        // A second pointer to the loop that the fixture owns, kept so that tests can reach its
        // switch and its list. It is valid from Start until TearDown.
        server = made.get();
        return made;
    }
    // Counts matches that do not overlap, going on behind each one found: "x\n" occurs twice in
    // "x\nx\n". The line must not be empty, because the search would then stay in one place and
    // not end.
    static int CountLines(const std::string& log, const std::string& line)
    {
        int count = 0;
        for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + line.size()))
            ++count;
        return count;
    }
    OutOfGraphicsMemoryLoop* server = nullptr;
};

TEST_F(RackGraphicsMemoryTest, TheLogLineRepeatsEveryFrameWhileTheServerReportsIt)
{
    Start(juce::AudioProcessor::wrapperType_Standalone);
    Frame(); // the rack arrives at the end of the first frame
    // Empties the log first, so that lines from the rack's arrival do not count among those of the
    // three frames below.
    apptest::TakeModuleLog(*controller);
    for (int i = 0; i < 3; ++i)
        Frame();
    const std::string log = apptest::TakeModuleLog(*controller);
    // One line for each of the three frames, with no limit on repeats. The line end is part of the
    // search here; the later check for zero leaves it out and so would catch a partial line too.
    EXPECT_EQ(CountLines(log, std::string(Rack::kGPUMemoryLog) + "\n"), 3) << log;
    EXPECT_NE(std::find(server->asked.begin(), server->asked.end(), 0), server->asked.end());

    server->full = false;
    for (int i = 0; i < 3; ++i)
        Frame();
    EXPECT_EQ(CountLines(apptest::TakeModuleLog(*controller), Rack::kGPUMemoryLog), 0);
}
} // namespace

namespace
{
// Start-up texts in the server information slide the module page down once
// per run of the program.
TEST_F(RackTest, StartupTextsOfTheServerInformationSlideThePageDownOncePerRun)
{
    apptest::WritePreferencesFile("serverinfo.txt", "info : ServerInfo\n{\n   tonvik : Tonvik\n   {\n"
                                                    "      startup: \"Factory\"\n   }\n}\n");
    Start(juce::AudioProcessor::wrapperType_Standalone);
    // The scroller belongs to the loop and not to the rack, so this reference still holds after
    // 'R' has replaced the rack. The preferences file was written before Start, so it is there
    // when the server information reads it.
    OndrelModule::Scroller& page = loop->GetScroller(1);
    for (int i = 0; i < 5; ++i)
        Frame();
    EXPECT_DOUBLE_EQ(page.GetPosition(), 0.0) << "no slide before the server information is read";
    EXPECT_FALSE(page.IsActive());

    // Calls the timer's work by hand, so the texts arrive at a known point between two frames and
    // the test need not wait for the timer.
    controller->GetServerInformation()->timerCallback();
    ASSERT_FALSE(Api().GetHostInfo().startupTexts.empty());
    EXPECT_EQ(Api().GetHostInfo().startupTextCount.load(), Api().GetHostInfo().startupTexts.size());
    Frame();
    EXPECT_TRUE(page.IsActive());
    EXPECT_GT(page.GetPosition(), 0.0);
    // A single frame only starts the slide, and 60 more give it time to come to rest near 1.
    for (int i = 0; i < 60; ++i)
        Frame();
    EXPECT_NEAR(page.GetPosition(), 1.0, 1e-3) << "slid down";

    // A new rack does not slide it again.
    page.SetPosition(0.0);
    Press('R', u'r');
    Frame();
    for (int i = 0; i < 10; ++i)
        Frame();
    ASSERT_NE(TheRack(), nullptr);
    EXPECT_DOUBLE_EQ(page.GetPosition(), 0.0);
}
} // namespace
