// The audio settings page on a real controller and the silent test device:
// which parts the standalone program and the plug-ins show, the two-step
// APPLY, the setup a feedback click applies (through the program's audio
// system, or a recording one over it), the processing settings written at
// once, and a device apply that never makes the render thread wait.
#include "PagesOnlyLoop.h"
#include "FrameDriver.h"
#include "app/ControllerTestSupport.h"

#include "app/PreferencesFile.h"
#include "core/DrawList.h"
#include "core/Texture.h"
#include "engine/JuceAudioSystem.h"
#include "engine/SilentAudioDeviceType.h"
#include "engine/StandaloneDeviceHost.h"
#include "ui/AudioDevicesView.h"
#include "ui/EULAView.h"
#include "ui/MainComponent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>

using uitest::FrameDriver;

namespace
{
constexpr const char* kSilent = SilentAudioDeviceType::kDeviceName;
// No device type knows this name, so choosing it as a device makes the setup fail and gives the
// error case its message.
constexpr const char* kUnplugged = "Unplugged Interface";

// A device manager whose only type is the silent test device (8 in, 8 out).
struct SilentManager
{
    // The silent type has to be added before initialise: JUCE creates the platform's own device
    // types only while its list is empty, so a later call would bring real hardware into the
    // tests. Asking for 1 input and 2 outputs opens input bit 0 and output bits 0 and 1, hence the
    // masks 1 and 3 that the first apply test expects.
    SilentManager()
    {
        manager.addAudioDeviceType(
            std::make_unique<SilentAudioDeviceType>(juce::Array<double>{44100.0, 48000.0}, 8, 8));
        manager.setCurrentAudioDeviceType(SilentAudioDeviceType::kTypeName, false);
        // An empty string means success here. The check is an EXPECT because an ASSERT returns
        // from its function, which a constructor does not allow.
        const juce::String error = manager.initialise(1, 2, nullptr, true);
        EXPECT_TRUE(error.isEmpty()) << error;
    }
    // Closes the device while the manager and its device type still exist.
    ~SilentManager() { manager.closeAudioDevice(); }
    juce::AudioDeviceManager manager;
};

// The program's audio system over the silent device, which also lists an
// interface that has been unplugged since (opening it fails in JUCE) and
// keeps every setup it is asked to apply.
class RecordingDevices : public JuceAudioSystem
{
public:
    using JuceAudioSystem::JuceAudioSystem;
    struct Call
    {
        std::string input;
        int32_t inputMask;
        std::string output;
        int32_t outputMask;
        int32_t bufferSize;
    };
    // The extra name goes last, so with the page's empty first option the selector reads 0 for
    // none, 1 for the silent device and 2 for the unplugged one.
    void GetDeviceNames(bool inputs, juce::StringArray& names) override
    {
        JuceAudioSystem::GetDeviceNames(inputs, names);
        names.add(kUnplugged);
    }
    // Each call is recorded before it is forwarded, so a setup that fails is counted as well.
    // There is no lock around the list: the tests read it on the message thread, which is also
    // where the posted applies run.
    juce::String ApplySetup(const juce::String& inputName, int32_t inputMask, const juce::String& outputName,
                            int32_t outputMask, int32_t bufferSize) override
    {
        calls.push_back({inputName.toStdString(), inputMask, outputName.toStdString(), outputMask, bufferSize});
        return JuceAudioSystem::ApplySetup(inputName, inputMask, outputName, outputMask, bufferSize);
    }
    std::vector<Call> calls;
};

// The standalone program's main window as the controller finds it.
class DeviceWindow : public juce::Component, public StandaloneDeviceHost
{
public:
    // The tests pass the controller no pointer to this window; it has to be on the desktop before
    // the page asks for its devices.
    explicit DeviceWindow(juce::AudioDeviceManager& devices) : manager(devices)
    {
        setSize(50, 50);
        addToDesktop(0);
    }
    // Leaves the desktop while the object is still a complete DeviceWindow. The Component
    // destructor would also remove it, but only after the host part of the class has been
    // destroyed.
    ~DeviceWindow() override { removeFromDesktop(); }
    juce::AudioDeviceManager* GetStandaloneDeviceManager() override { return &manager; }
    // Opens nothing and only counts, so a test can tell that the request arrived exactly once.
    bool ShowAudioSettingsDialog() override
    {
        ++dialogs;
        return true;
    }
    juce::AudioDeviceManager& manager;
    int dialogs = 0;
};

// Looks for the texture by its address among the textured sprites. A null texture counts as not
// shown, so a button the page never made and a button it did not draw give the same answer.
bool Shows(const std::vector<Sprite>& sprites, const Texture* texture)
{
    return texture != nullptr && std::any_of(sprites.begin(), sprites.end(), [texture](const Sprite& s) {
               return s.kind == kSpriteTexture && s.texture == texture;
           });
}

// Reads the text from the texture's first layer, whether or not the texture is drawn in the frame.
// Null gives false, so an expected false says little unless another check shows that the texture
// exists.
bool HasText(const Texture* texture, const std::string& text)
{
    return texture != nullptr && texture->GetLayer(0)->ContainsText(text.c_str());
}

juce::File PreferencesFileOnDisk()
{
    return apptest::PreferencesFolder().getChildFile(PreferencesFile::kFileName);
}

// Runs the message loop on the calling thread for the given time, which is the point at which
// posted work gets its turn. Until a test calls this, whatever the page has posted stays queued,
// and the tests rely on that to look at the state in between.
void Pump(int milliseconds = 100)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

// The page's clock in the tests that set it: milliseconds the test moves.
double& TestNowMs()
{
    // Lives as long as the process and is not reset between tests, so a test should only add to it
    // and reason about differences.
    static double now = 1.0e6;
    return now;
}
double TestClock()
{
    return TestNowMs();
}

class AudioDevicesViewTest : public ::testing::Test
{
protected:
    // Clearing the folder first means no preferences file exists when a test begins, so the tests
    // can take its appearance as proof of a save.
    void SetUp() override
    {
        apptest::ClearDataFolder();
        EULAView::WriteMarker(); // the terms are accepted: the page is the only view
    }
    // The loop goes before the controller because it and its page were built with a reference to
    // it. Resetting an empty pointer does nothing, so a test may call this itself between cases
    // and the framework can still call it at the end.
    void TearDown() override
    {
        loop.reset();
        controller.reset();
    }

    // Without a device source the page comes from the loop's own view factory, as in the program,
    // and finds its devices through the controller; with one it is built directly on that source.
    // The ASSERTs leave only this helper, so the calling test carries on after a failure here.
    void Start(juce::AudioProcessor::WrapperType wrapper, AudioDevicesView::DeviceSource devices = {})
    {
        controller = apptest::MakeController(wrapper);
        loop = std::make_unique<uitest::PagesOnlyLoop>(*controller, nullptr);
        View* view = devices ? new AudioDevicesView(loop.get(), *controller, devices) : loop->CreateView(4, 0);
        ASSERT_NE(view, nullptr);
        loop->OpenView(view);
        Frame(); // the page arrives at the end of the frame
        ASSERT_NE(Page(), nullptr);
        // The first frame only brings the page in; this second one draws it, so Drawn() has its
        // sprites when the test starts.
        Frame();
    }
    // The recording system over the silent device as the page's device service.
    void StartStandaloneOnRecorder()
    {
        // A new recorder for each start gives an empty call list, so a test that starts the page
        // several times can expect exactly one call each time. The source looks the pointer up
        // when it is called, so the recorder has to outlive the page.
        recorder = std::make_unique<RecordingDevices>(silent.manager);
        Start(juce::AudioProcessor::wrapperType_Standalone, [this]() -> AudioSystemManager* { return recorder.get(); });
    }

    // The page on the recording system, made and drawn on another thread as
    // the render thread makes it: the device state is posted, not yet read.
    void StartStandaloneOffTheMessageThread()
    {
        recorder = std::make_unique<RecordingDevices>(silent.manager);
        controller = apptest::MakeController(juce::AudioProcessor::wrapperType_Standalone);
        loop = std::make_unique<uitest::PagesOnlyLoop>(*controller, nullptr);
        // The calling thread is the message thread, and it blocks in wait_for below without
        // dispatching. What the page posts while it is made and drawn therefore stays queued until
        // the test calls Pump().
        auto made = std::async(std::launch::async, [this] {
            loop->OpenView(new AudioDevicesView(loop.get(), *controller,
                                                [this]() -> AudioSystemManager* { return recorder.get(); }));
            Frame();
            Frame();
        });
        ASSERT_EQ(made.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        // Passes on an exception thrown on the other thread, which would otherwise be lost.
        made.get();
        ASSERT_NE(Page(), nullptr);
    }

    // Null unless the page is the one and only view. Comparing the result with an earlier pointer
    // therefore shows both that the page is still open and that nothing has opened over it.
    AudioDevicesView* Page()
    {
        return loop->GetViewCount() == 1 ? dynamic_cast<AudioDevicesView*>(loop->GetView(0)) : nullptr;
    }
    void Frame() { driver.Run(*loop); }
    const std::vector<Sprite>& Drawn() { return driver.drawn.at(0); }
    // Computed from the same area the driver draws in, so the click positions match the cells on
    // the page.
    AudioDevicesView::Layout Cells() const { return AudioDevicesView::LayoutFor(driver.area); }
    // Presses and releases at the middle of the cell, then runs one frame so that the page has
    // handled the click before the test looks. Work the click posts to the message thread has not
    // run when this returns.
    void Click(const Sprite& rect)
    {
        loop->InputMove(static_cast<int>(rect.xx + rect.ww / 2), static_cast<int>(rect.yy + rect.hh / 2));
        loop->InputPress(false);
        loop->InputRelease(false, false);
        Frame();
    }
    // APPLY, then the feedback check: the posted apply runs, and the next
    // frame takes up its answer.
    void ApplyDevices()
    {
        // APPLY and the feedback check share one cell. At a count of 0 the cell still holds APPLY
        // and takes two clicks; once that step is done, as in a retry after an error, a single
        // click applies.
        if (Page()->GetApplyCount() == 0)
            Click(Cells().button);
        Click(Cells().button);
        Pump();
        Frame();
    }

    // Declared first and so destroyed last: the recorder, and through it the page, use this
    // manager. The members below are released in reverse order, loop before controller before
    // recorder.
    SilentManager silent;
    std::unique_ptr<RecordingDevices> recorder;
    std::unique_ptr<TonvikInterface> controller;
    std::unique_ptr<MainComponent> loop;
    FrameDriver driver;
};
} // namespace

TEST_F(AudioDevicesViewTest, ThePlugInShowsTheTwoProcessingChoicesAndClosesOnApplyAfterSaving)
{
    Start(juce::AudioProcessor::wrapperType_VST3);
    AudioDevicesView* page = Page();
    EXPECT_FALSE(page->IsStandalone());
    EXPECT_EQ(page->GetKind(), 1);
    EXPECT_EQ(page->GetFeedbackButton(), nullptr);
    EXPECT_EQ(page->GetMoreOptionsButton(), nullptr);
    EXPECT_TRUE(Shows(Drawn(), page->GetApplyButton()));
    EXPECT_TRUE(Shows(Drawn(), page->GetInfoTexture()));
    EXPECT_TRUE(HasText(page->GetInfoTexture(), AudioDevicesView::kPluginInfo));
    // These selectors have textures to ask for but must not be among the sprites, since a plug-in
    // does not choose the device.
    for (const auto index : {AudioDevicesView::kInputDevice, AudioDevicesView::kOutputDevice,
                             AudioDevicesView::kInputChannel, AudioDevicesView::kBufferSize})
        EXPECT_FALSE(Shows(Drawn(), page->GetSelectorTexture(index))) << index;
    for (const auto index : {AudioDevicesView::kThreading, AudioDevicesView::kForceHex})
        EXPECT_TRUE(Shows(Drawn(), page->GetSelectorTexture(index))) << index;
    EXPECT_TRUE(HasText(page->GetSelectorTexture(AudioDevicesView::kForceHex),
                        "Ask DAW to give it 1 input channel (recommended)"));
    EXPECT_TRUE(HasText(page->GetSelectorTexture(AudioDevicesView::kThreading), "Automatic threading (recommended)"));

    // Changes the setting in memory only, as the missing file on the next line confirms. One click
    // on APPLY then has to write it and close the page.
    controller->SetSetting("forcehex", "enabled");
    ASSERT_FALSE(PreferencesFileOnDisk().exists());
    Click(Cells().button);
    EXPECT_EQ(loop->GetViewCount(), 0);
    ASSERT_TRUE(PreferencesFileOnDisk().exists());
    EXPECT_TRUE(PreferencesFileOnDisk().loadFileAsString().contains("enabled"));
}

TEST_F(AudioDevicesViewTest, TheStandaloneProgramAsksForTheFeedbackCheckBeforeTouchingTheDevice)
{
    StartStandaloneOnRecorder();
    AudioDevicesView* page = Page();
    EXPECT_TRUE(page->IsStandalone());
    for (int i = 0; i < AudioDevicesView::kSelectors; ++i)
        EXPECT_TRUE(Shows(Drawn(), page->GetSelectorTexture(static_cast<AudioDevicesView::SelectorIndex>(i)))) << i;
    EXPECT_TRUE(Shows(Drawn(), page->GetMoreOptionsButton()));
    EXPECT_TRUE(HasText(page->GetInfoTexture(), AudioDevicesView::kStandaloneInfo));
    EXPECT_TRUE(HasText(page->GetFeedbackButton(), AudioDevicesView::kFeedbackText));
    EXPECT_TRUE(Shows(Drawn(), page->GetApplyButton()));
    EXPECT_FALSE(Shows(Drawn(), page->GetFeedbackButton()));

    ASSERT_FALSE(PreferencesFileOnDisk().exists());
    Click(Cells().button);
    // Gives a wrongly posted apply the chance to run, so that the empty call list below really
    // shows the first click left the device alone.
    Pump();
    Frame();
    EXPECT_EQ(Page(), page);
    EXPECT_EQ(page->GetApplyCount(), 1);
    EXPECT_TRUE(PreferencesFileOnDisk().exists());
    EXPECT_TRUE(recorder->calls.empty());
    EXPECT_FALSE(Shows(Drawn(), page->GetApplyButton()));
    EXPECT_TRUE(Shows(Drawn(), page->GetFeedbackButton()));

    Click(Cells().button);
    EXPECT_TRUE(page->IsApplyPending());
    EXPECT_TRUE(recorder->calls.empty()); // posted, not run inside the frame
    Pump();
    ASSERT_EQ(recorder->calls.size(), 1u);
    // The page was not touched, so the setup is the one the device was opened with: input bit 0
    // gives mask 1, output bits 0 and 1 give mask 3.
    EXPECT_EQ(recorder->calls[0].input, kSilent);
    EXPECT_EQ(recorder->calls[0].inputMask, 1);
    EXPECT_EQ(recorder->calls[0].output, kSilent);
    EXPECT_EQ(recorder->calls[0].outputMask, 3);
    EXPECT_EQ(recorder->calls[0].bufferSize, 256);
}

// Each case sets the device up, opens a page on it, makes up to one pick and checks the single
// call that two clicks produce. It covers the whole path from the device's mask to a choice and
// back from the choice to a mask.
TEST_F(AudioDevicesViewTest, TheFeedbackClickAppliesTheChosenSetup)
{
    struct Case
    {
        const char* what;
        int32_t activeInputs; // the device's inputs when the page opens
        int bufferSize;       // the device's buffer when the page opens
        int pickChannel;      // -1: leave the channel choice
        int pickBuffer;       // -1: leave the buffer choice
        int pickInputDevice;  // -1: leave the device choice
        const char* channelText;
        int32_t inputMask;
        int32_t appliedBuffer;
        const char* inputName;
    };
    // In the first case mask 5 is bits 0 and 2, which no channel choice stands for, so the page
    // shows "No Input!" and applies mask 0. In the third the device opens with mask 1, choice 19
    // is picked and mask 255 is applied. In the last only the device name is emptied; the channel
    // mask stays 1.
    const Case cases[] = {
        {"inputs 1 and 3 show no input", 5, 256, -1, -1, -1, "No Input!", 0, 256, kSilent},
        {"channel 16", 1, 128, 16, -1, -1, "Channel 16", 32768, 128, kSilent},
        {"hex pickups", 1, 128, 19, -1, -1, "Channel 1 ... 8 (HEX PICKUPS)", 255, 128, kSilent},
        {"channels 1 to 6", 63, 64, -1, -1, -1, "Channel 1 ... 6", 63, 64, kSilent},
        {"channels 1+2", 3, 128, -1, 2, -1, "Channel 1+2", 3, 256, kSilent},
        {"channel 8", 128, 128, -1, 0, -1, "Channel 8", 128, 64, kSilent},
        {"a buffer of 512 shows none and applies 128", 1, 512, -1, -1, -1, "Channel 1 (default)", 1, 128, kSilent},
        {"the empty first device", 1, 128, -1, -1, 0, "Channel 1 (default)", 1, 128, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A separate audio system on the same manager, so preparing the device leaves no entry in
        // the recorder.
        JuceAudioSystem setter(silent.manager);
        ASSERT_EQ(setter.ApplySetup(kSilent, c.activeInputs, kSilent, 3, c.bufferSize), "");
        StartStandaloneOnRecorder();
        AudioDevicesView* page = Page();
        ASSERT_NE(page, nullptr);
        if (c.bufferSize == 512)
        {
            // 512 is not among the offered sizes, so nothing is selected; the apply then falls
            // back to 128.
            EXPECT_EQ(page->GetSelector(AudioDevicesView::kBufferSize).SelectedIndex(), -1);
        }
        if (c.pickChannel >= 0)
            page->GetSelector(AudioDevicesView::kInputChannel).DoAction(c.pickChannel);
        if (c.pickBuffer >= 0)
            page->GetSelector(AudioDevicesView::kBufferSize).DoAction(c.pickBuffer);
        if (c.pickInputDevice >= 0)
            page->GetSelector(AudioDevicesView::kInputDevice).DoAction(c.pickInputDevice);
        // After a pick no frame has run yet, so the drawn text is compared only where the channel
        // was left alone. The check after this one covers the selected index in both situations.
        if (c.pickChannel < 0)
        {
            EXPECT_TRUE(HasText(page->GetSelectorTexture(AudioDevicesView::kInputChannel), c.channelText));
        }
        EXPECT_EQ(AudioDeviceChoices::ChannelConfigurationText(
                      page->GetSelector(AudioDevicesView::kInputChannel).SelectedIndex()),
                  c.channelText);

        ApplyDevices();
        ASSERT_EQ(recorder->calls.size(), 1u);
        EXPECT_EQ(recorder->calls[0].inputMask, c.inputMask);
        EXPECT_EQ(recorder->calls[0].outputMask, 3);
        EXPECT_EQ(recorder->calls[0].bufferSize, c.appliedBuffer);
        EXPECT_EQ(recorder->calls[0].input, c.inputName);
        EXPECT_EQ(recorder->calls[0].output, kSilent);
        // Closes the page before the next round replaces the recorder it uses and changes the
        // device. SetUp does not run again, so the preferences file written by this case stays.
        TearDown();
    }
}

TEST_F(AudioDevicesViewTest, TheDeviceSelectorsListTheDevicesAfterAnEmptyOptionAndShowTheOpenOne)
{
    StartStandaloneOnRecorder();
    auto& input = Page()->GetSelector(AudioDevicesView::kInputDevice);
    // The empty option, the silent device and the added name make 3 items, with valid indices 0 to
    // 2. Index 3 is the first one past the end and reads as "?".
    ASSERT_EQ(input.GetNumItems(), 3);
    EXPECT_EQ(input.GetItemName(0), "");
    EXPECT_EQ(input.GetItemName(1), kSilent);
    EXPECT_EQ(input.GetItemName(2), kUnplugged);
    EXPECT_EQ(input.GetItemName(3), "?");
    EXPECT_EQ(input.SelectedIndex(), 1);
    EXPECT_EQ(Page()->GetSelector(AudioDevicesView::kOutputDevice).SelectedIndex(), 1);
    EXPECT_TRUE(HasText(Page()->GetSelectorTexture(AudioDevicesView::kInputDevice), kSilent));

    input.DoAction(7); // past the list: ignored
    EXPECT_EQ(Page()->GetSetup().inputName, kSilent);
}

TEST_F(AudioDevicesViewTest, AnApplyErrorShowsInTheInfoTextAndAFurtherClickTriesAgain)
{
    StartStandaloneOnRecorder();
    // Item 2 is the unplugged interface, so the apply reaches JUCE and comes back with an error
    // text.
    Page()->GetSelector(AudioDevicesView::kOutputDevice).DoAction(2);
    ApplyDevices();
    ASSERT_EQ(recorder->calls.size(), 1u);
    const std::string error = std::string("No such device: ") + kUnplugged;
    EXPECT_EQ(Page()->GetInfoText(), error);
    EXPECT_TRUE(HasText(Page()->GetInfoTexture(), error));
    EXPECT_FALSE(HasText(Page()->GetInfoTexture(), AudioDevicesView::kStandaloneInfo));
    // The page stays on the feedback step after the failure, which is why the retry below needs no
    // new APPLY click.
    EXPECT_TRUE(Shows(Drawn(), Page()->GetFeedbackButton()));

    Page()->GetSelector(AudioDevicesView::kOutputDevice).DoAction(1);
    ApplyDevices();
    ASSERT_EQ(recorder->calls.size(), 2u);
    // Success clears the message and does not bring the standalone info back, so the info texture
    // ends up empty.
    EXPECT_EQ(Page()->GetInfoText(), "");
    EXPECT_TRUE(Page()->GetInfoTexture()->IsEmpty());
}

TEST_F(AudioDevicesViewTest, TheApplyRunsOnTheMessageThreadWhileItWaitsForTheRenderThread)
{
    StartStandaloneOnRecorder();
    AudioDevicesView* page = Page();
    // Set before the apply, so that the moment of success and the closing delay are both measured
    // on the test's clock.
    page->clock = &TestClock;
    Click(Cells().button); // APPLY

    // The render thread clicks the feedback check and draws on while the
    // message thread waits for it; a render thread that waited for the
    // message thread would never finish.
    const Sprite button = Cells().button;
    auto frames = std::async(std::launch::async, [this, button] {
        Click(button);
        for (int i = 0; i < 10; ++i)
            Frame();
    });
    ASSERT_EQ(frames.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    frames.get();
    EXPECT_TRUE(page->IsApplyPending());
    // This thread has blocked without dispatching since the click, so the posted apply cannot have
    // run, however many frames the other thread drew.
    EXPECT_TRUE(recorder->calls.empty());

    Pump();
    ASSERT_EQ(recorder->calls.size(), 1u);
    Frame(); // takes up the answer
    EXPECT_FALSE(page->IsApplyPending());
    EXPECT_EQ(page->GetInfoText(), "");

    // Open for a second after the success, then closed.
    for (int ms = 50; ms < 1000; ms += 50)
    {
        TestNowMs() += 50.0;
        Frame();
        ASSERT_EQ(Page(), page) << ms << " ms";
    }
    TestNowMs() += 49.0;
    Click(Cells().button); // 999 ms: no second apply while it closes
    ASSERT_EQ(Page(), page);
    TestNowMs() += 1.0;
    // Lets an apply posted by the click at 999 ms run, so the final count of one call proves that
    // the click was ignored.
    Pump(20);
    Frame();
    EXPECT_EQ(loop->GetViewCount(), 0);
    EXPECT_EQ(recorder->calls.size(), 1u);
}

TEST_F(AudioDevicesViewTest, ThroughTheProgramsWindowTheDeviceIsOpenedWithTheChosenSetup)
{
    DeviceWindow window(silent.manager);
    // No device source is given, so the setup travels through the controller and the window above
    // to the manager, and the result is read from the real device object. Choice 19 becomes mask
    // 255 and buffer choice 0 becomes 64 frames.
    Start(juce::AudioProcessor::wrapperType_Standalone);
    Page()->GetSelector(AudioDevicesView::kInputChannel).DoAction(19);
    Page()->GetSelector(AudioDevicesView::kBufferSize).DoAction(0);
    ApplyDevices();
    EXPECT_EQ(Page()->GetInfoText(), "");
    auto* device = silent.manager.getCurrentAudioDevice();
    ASSERT_NE(device, nullptr);
    // Reads 31 bits from bit 0, which keeps the result a non-negative int; the 8 channels of the
    // device fit well inside that.
    EXPECT_EQ(device->getActiveInputChannels().getBitRangeAsInt(0, 31), 255);
    EXPECT_EQ(device->getActiveOutputChannels().getBitRangeAsInt(0, 31), 3);
    EXPECT_EQ(device->getCurrentBufferSizeSamples(), 64);
    EXPECT_EQ(device->getCurrentSampleRate(), 44100.0);

    // The page is still in its open second after the successful apply, and this click has to close
    // it at once. The dialog count is read after a Pump so that a posted request has had its turn.
    Click(Cells().moreOptions);
    EXPECT_EQ(loop->GetViewCount(), 0);
    Pump();
    EXPECT_EQ(window.dialogs, 1);
}

TEST_F(AudioDevicesViewTest, WithoutTheProgramsWindowTheDeviceChoicesAreEmptyAndTheCheckDoesNothing)
{
    Start(juce::AudioProcessor::wrapperType_Standalone);
    AudioDevicesView* page = Page();
    // Without a device system the list has no items at all, not even the empty first option. The
    // channel choice still shows its default, 1, while the buffer has no selection.
    EXPECT_EQ(page->GetSelector(AudioDevicesView::kInputDevice).GetNumItems(), 0);
    EXPECT_EQ(page->GetSelector(AudioDevicesView::kInputDevice).SelectedIndex(), -1);
    EXPECT_EQ(page->GetSelector(AudioDevicesView::kOutputDevice).SelectedIndex(), -1);
    EXPECT_EQ(page->GetSelector(AudioDevicesView::kInputChannel).SelectedIndex(), 1);
    EXPECT_EQ(page->GetSelector(AudioDevicesView::kBufferSize).SelectedIndex(), -1);
    // Clicks both steps with nothing to apply to: nothing is left pending, the info text is
    // unchanged and the page stays open.
    ApplyDevices();
    EXPECT_FALSE(page->IsApplyPending());
    EXPECT_EQ(page->GetInfoText(), AudioDevicesView::kStandaloneInfo);
    EXPECT_EQ(Page(), page);
}

TEST_F(AudioDevicesViewTest, ScrollingTheThreadingChoiceWritesTheSettingAtOnceAndEscapeSavesNothing)
{
    Start(juce::AudioProcessor::wrapperType_VST3);
    // Writes a reference copy of the file before the drag, so that the comparison at the end can
    // show that Escape left it as it was.
    ASSERT_TRUE(controller->SavePreferences());
    const juce::String before = PreferencesFileOnDisk().loadFileAsString();
    ASSERT_FALSE(before.contains("force multithreading"));

    // A drag of one reel height up turns the one-row reel to the next option.
    const Sprite reel = Cells().selectors[AudioDevicesView::kThreading];
    const int steps = 10;
    // Rounded up so that ten steps cover at least the full reel height. For a height of 45,
    // ceil(4.5) is 5 and the steps end at -50; rounding down would stop at -40 and might not reach
    // the next option.
    const int step = -static_cast<int>(std::ceil(reel.hh / steps));
    loop->InputMove(static_cast<int>(reel.xx + reel.ww / 2), static_cast<int>(reel.yy + reel.hh / 2));
    loop->InputPress(false);
    Frame();
    for (int i = 0; i < steps; ++i)
    {
        // Passes the total offset since the press, not the distance since the last call, hence the
        // factor i + 1.
        loop->InputDrag(0, step * (i + 1));
        Frame();
    }
    loop->InputRelease(true, false);
    // The setting may arrive some frames after the release, so this runs up to 30 frames and stops
    // once it is written. If it never is, the check below fails.
    for (int i = 0; i < 30 && controller->GetSetting("threading").empty(); ++i)
        Frame();
    EXPECT_EQ(controller->GetSetting("threading"), "force multithreading");
    EXPECT_TRUE(HasText(Page()->GetSelectorTexture(AudioDevicesView::kThreading), "Force Multithreading"));

    EXPECT_EQ(Page()->GetSelector(AudioDevicesView::kThreading).GetItemName(2), "?");
    EXPECT_EQ(Page()->GetSelector(AudioDevicesView::kForceHex).GetItemName(1), "Ask DAW to give it 8 input channels");
    EXPECT_EQ(Page()->GetSelector(AudioDevicesView::kForceHex).GetItemName(-1), "?");
    // Option 1 stores "enabled" and option 0 stores an empty string, both at once and without
    // APPLY.
    Page()->GetSelector(AudioDevicesView::kForceHex).DoAction(1);
    EXPECT_EQ(controller->GetSetting("forcehex"), "enabled");
    Page()->GetSelector(AudioDevicesView::kForceHex).DoAction(0);
    EXPECT_EQ(controller->GetSetting("forcehex"), "");

    // Escape closes the page without undoing anything: the threading choice stays in the
    // controller's memory while the file keeps its old content.
    loop->PushKey({View::kKeyEscape, 0, 27});
    Frame();
    EXPECT_EQ(loop->GetViewCount(), 0);
    EXPECT_EQ(controller->GetSetting("threading"), "force multithreading");
    EXPECT_EQ(PreferencesFileOnDisk().loadFileAsString(), before);
}

TEST(AudioDeviceChoices, ChannelConfigurationsAndBufferSizes)
{
    struct Case
    {
        int index;
        const char* text;
        int32_t mask;
    };
    // Choices 1 to 16 are single channels with mask 1 << (index - 1), so 16 gives 1 << 15 = 32768.
    // Choices 17 to 19 are the groups of the first 2, 6 and 8 channels. An index outside 0 to 19
    // gives the unknown text and mask 0, so it turns on no input.
    const Case cases[] = {{0, "No Input!", 0},
                          {1, "Channel 1 (default)", 1},
                          {2, "Channel 2", 2},
                          {9, "Channel 9", 256},
                          {10, "Channel 10", 512},
                          {16, "Channel 16", 32768},
                          {17, "Channel 1+2", 3},
                          {18, "Channel 1 ... 6", 63},
                          {19, "Channel 1 ... 8 (HEX PICKUPS)", 255},
                          {20, "Unknown configuration", 0},
                          {-1, "Unknown configuration", 0}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(AudioDeviceChoices::ChannelConfigurationText(c.index), c.text) << c.index;
        EXPECT_EQ(AudioDeviceChoices::ChannelConfigurationMask(c.index), c.mask) << c.index;
    }

    struct Inputs
    {
        std::vector<int> channels; // bit numbers
        int index;
    };
    // The reverse direction needs an exact match: bits 0 and 1 give 17, but bits 0, 1 and 2 match
    // no group and give 0. Bit 16 lies just past the last single channel, and bit 40 would not fit
    // in a 32-bit mask, so the lookup must not cut the bits down before comparing.
    const Inputs inputs[] = {{{}, 0},
                             {{0}, 1},
                             {{15}, 16},
                             {{16}, 0},
                             {{0, 1}, 17},
                             {{0, 2}, 0},
                             {{0, 1, 2, 3, 4, 5}, 18},
                             {{0, 1, 2, 3, 4, 5, 6, 7}, 19},
                             {{0, 1, 2}, 0},
                             {{40}, 0}};
    for (const Inputs& c : inputs)
    {
        juce::BigInteger bits;
        for (const int channel : c.channels)
            bits.setBit(channel);
        EXPECT_EQ(AudioDeviceChoices::ChannelConfigurationForInputs(bits), c.index) << bits.toString(2);
    }

    EXPECT_EQ(AudioDeviceChoices::BufferSizeText(0), "64 buffer size");
    EXPECT_EQ(AudioDeviceChoices::BufferSizeText(1), "128 buffer size (RECOMMENDED)");
    EXPECT_EQ(AudioDeviceChoices::BufferSizeText(2), "256 buffer size (SLOWER)");
    EXPECT_EQ(AudioDeviceChoices::BufferSizeText(-1), "128 buffer size (RECOMMENDED)");
    // The two directions are not mirror images for unknown values: 512 frames give index -1, and
    // index -1 gives 128 frames. That is how a device at 512 shows no selection and is then
    // applied at 128.
    for (const auto& [frames, index] : {std::pair{64, 0}, {128, 1}, {256, 2}, {512, -1}, {0, -1}})
        EXPECT_EQ(AudioDeviceChoices::BufferSizeIndex(frames), index) << frames;
    for (const auto& [index, frames] : {std::pair{0, 64}, {1, 128}, {2, 256}, {-1, 128}, {7, 128}})
        EXPECT_EQ(AudioDeviceChoices::BufferSizeFrames(index), frames) << index;
}

TEST_F(AudioDevicesViewTest, MadeOnTheRenderThreadThePageTakesUpTheDeviceInALaterFrame)
{
    JuceAudioSystem setter(silent.manager);
    // Mask 255 and 64 frames differ from the page's initial choices, so the values checked after
    // the Pump can only have come from the device.
    ASSERT_EQ(setter.ApplySetup(kSilent, 255, kSilent, 3, 64), "");
    recorder = std::make_unique<RecordingDevices>(silent.manager);
    controller = apptest::MakeController(juce::AudioProcessor::wrapperType_Standalone);
    loop = std::make_unique<uitest::PagesOnlyLoop>(*controller, nullptr);

    // Made and drawn on another thread while the message thread waits: the
    // device is not read there.
    auto made = std::async(std::launch::async, [this] {
        loop->OpenView(
            new AudioDevicesView(loop.get(), *controller, [this]() -> AudioSystemManager* { return recorder.get(); }));
        Frame();
        Frame();
    });
    ASSERT_EQ(made.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    made.get();
    ASSERT_NE(Page(), nullptr);
    // The page was drawn twice but has no devices yet and shows its default channel, since the
    // request for the device state is still queued on this thread.
    EXPECT_EQ(Page()->GetSelector(AudioDevicesView::kInputDevice).GetNumItems(), 0);
    EXPECT_EQ(Page()->GetSelector(AudioDevicesView::kInputChannel).SelectedIndex(), 1);

    // Two steps are needed in this order: the Pump reads the device on the message thread, and the
    // next frame takes the result into the selectors. Mask 255 then shows as choice 19 and 64
    // frames as choice 0.
    Pump();
    Frame();
    EXPECT_EQ(Page()->GetSelector(AudioDevicesView::kInputDevice).GetNumItems(), 3);
    EXPECT_EQ(Page()->GetSelector(AudioDevicesView::kInputDevice).SelectedIndex(), 1);
    EXPECT_EQ(Page()->GetSelector(AudioDevicesView::kInputChannel).SelectedIndex(), 19);
    EXPECT_EQ(Page()->GetSelector(AudioDevicesView::kBufferSize).SelectedIndex(), 0);
    EXPECT_TRUE(HasText(Page()->GetSelectorTexture(AudioDevicesView::kInputChannel), "Channel 1 ... 8 (HEX PICKUPS)"));
    EXPECT_TRUE(HasText(Page()->GetSelectorTexture(AudioDevicesView::kInputDevice), kSilent));
}

TEST_F(AudioDevicesViewTest, AnApplyStillPendingWhenThePageClosesIsDropped)
{
    StartStandaloneOnRecorder();
    Click(Cells().button);
    Click(Cells().button);
    EXPECT_TRUE(Page()->IsApplyPending());
    // Closes the page while its apply is still queued. The Pump that follows runs the queue with
    // the page gone, and the recorder must see no call.
    loop->PushKey({View::kKeyEscape, 0, 27});
    Frame();
    EXPECT_EQ(loop->GetViewCount(), 0);
    Pump();
    EXPECT_TRUE(recorder->calls.empty());
}

TEST_F(AudioDevicesViewTest, BeforeTheDeviceStateHasArrivedApplyAndTheCheckDoNothing)
{
    JuceAudioSystem setter(silent.manager);
    ASSERT_EQ(setter.ApplySetup(kSilent, 255, kSilent, 3, 64), "");
    StartStandaloneOffTheMessageThread();
    AudioDevicesView* page = Page();
    ASSERT_EQ(page->GetSelector(AudioDevicesView::kInputDevice).GetNumItems(), 0); // not arrived yet

    // APPLY, then where the check would be: with the message thread busy the
    // page has no devices yet, and an apply now would close the device.
    Click(Cells().button);
    Click(Cells().button);
    EXPECT_EQ(page->GetApplyCount(), 0);
    EXPECT_FALSE(page->IsApplyPending());
    EXPECT_FALSE(PreferencesFileOnDisk().exists());
    // Delivers the device state and would also run an apply posted by the early clicks. The empty
    // call list and the device's unchanged mask of 255 show that there was none.
    Pump();
    Frame();
    EXPECT_TRUE(recorder->calls.empty());
    EXPECT_EQ(page->GetApplyCount(), 0);
    EXPECT_EQ(page->GetInfoText(), AudioDevicesView::kStandaloneInfo);
    EXPECT_TRUE(Shows(Drawn(), page->GetApplyButton()));
    auto* device = silent.manager.getCurrentAudioDevice();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->getActiveInputChannels().getBitRangeAsInt(0, 31), 255);

    // Once it has arrived the two clicks apply the device's own setup.
    ASSERT_EQ(page->GetSelector(AudioDevicesView::kInputDevice).GetNumItems(), 3);
    // The apply count is still 0, so this makes both clicks from the start, as if the early ones
    // had not happened.
    ApplyDevices();
    EXPECT_TRUE(PreferencesFileOnDisk().exists());
    ASSERT_EQ(recorder->calls.size(), 1u);
    EXPECT_EQ(recorder->calls[0].input, kSilent);
    EXPECT_EQ(recorder->calls[0].inputMask, 255);
    EXPECT_EQ(recorder->calls[0].output, kSilent);
    EXPECT_EQ(recorder->calls[0].bufferSize, 64);
}

TEST_F(AudioDevicesViewTest, PicksMadeBeforeTheDeviceStateArrivedAreKeptAndApplied)
{
    JuceAudioSystem setter(silent.manager);
    ASSERT_EQ(setter.ApplySetup(kSilent, 255, kSilent, 3, 64), "");
    StartStandaloneOffTheMessageThread();
    AudioDevicesView* page = Page();
    // Both picks differ from what the device will report: 16 against choice 19 for mask 255, and 2
    // against choice 0 for 64 frames. If the arriving state overwrote them, the checks below would
    // see 19 and 0.
    page->GetSelector(AudioDevicesView::kInputChannel).DoAction(16);
    page->GetSelector(AudioDevicesView::kBufferSize).DoAction(2);

    Pump();
    Frame();
    ASSERT_EQ(page->GetSelector(AudioDevicesView::kInputDevice).GetNumItems(), 3);
    // The input device was not picked, so this selector does follow the arriving state; only the
    // choices already made are held back.
    EXPECT_EQ(page->GetSelector(AudioDevicesView::kInputDevice).SelectedIndex(), 1);
    EXPECT_EQ(page->GetSelector(AudioDevicesView::kInputChannel).SelectedIndex(), 16);
    EXPECT_EQ(page->GetSelector(AudioDevicesView::kBufferSize).SelectedIndex(), 2);
    // One more frame so that the selector's texture has been redrawn before its text is read.
    Frame();
    EXPECT_TRUE(HasText(page->GetSelectorTexture(AudioDevicesView::kInputChannel), "Channel 16"));

    ApplyDevices();
    ASSERT_EQ(recorder->calls.size(), 1u);
    EXPECT_EQ(recorder->calls[0].input, kSilent);
    // Choice 16 is bit 15, so 32768, and buffer choice 2 is 256 frames: the picks go out together
    // with the device names that arrived later.
    EXPECT_EQ(recorder->calls[0].inputMask, 32768);
    EXPECT_EQ(recorder->calls[0].output, kSilent);
    EXPECT_EQ(recorder->calls[0].bufferSize, 256);
}
