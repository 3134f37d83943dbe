/*
 * Tests the standalone shell from its settings up to its window, then the command line in front of
 * it. The shell tests that need settings start with a TempSettings and lend its PropertiesFile to
 * a holder or window; to check what is kept, they read that file back or build a second holder on
 * it after the first is gone. WaitFor turns the message loop where a result arrives later. The
 * command-line tests go through RunCommandLine, which puts a recording runner in place of the
 * scan; the last test calls RunPluginScan itself on real folders.
 */
#include "app/CommandLineScan.h"
#include "io/RunPluginScan.h"
#include "app/TonvikInterface.h"
#include "engine/JuceAudioSystem.h"
#include "engine/SilentAudioDeviceType.h"
#include "engine/StandaloneDeviceHost.h"
#include "engine/StandaloneShellApp.h"
#include "engine/StandaloneShellHolder.h"
#include "engine/StandaloneShellWindow.h"
#include "standalone/TempHome.h"

#include <gtest/gtest.h>

#include <sstream>

namespace
{
// Holders and windows borrow the raw pointer from file, so a TempSettings is declared before them
// and outlives them. folder must stay declared ahead of file, because file's initialiser reads its
// path.
struct TempSettings
{
    TempSettings()
        : folder(juce::File::createTempFile("settings")),
          file(
              std::make_unique<juce::PropertiesFile>(StandaloneShellApp::MakeSettingsOptions(folder.getFullPathName())))
    {
        // createTempFile only picks an unused name; nothing exists on disk until this call.
        folder.createDirectory();
    }
    ~TempSettings()
    {
        // PropertiesFile writes unsaved changes in its destructor, so it has to go while its
        // folder is still there to be deleted afterwards.
        file.reset();
        folder.deleteRecursively();
    }
    juce::File folder;
    std::unique_ptr<juce::PropertiesFile> file;
};

// Runs the message loop until the condition holds; the bound is reached only
// by a failing test.
void WaitFor(const std::function<bool()>& condition, int milliseconds = 30000)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(milliseconds);
    // The condition is tested before the first dispatch, so one that already holds costs no wait.
    // The 10 ms slices let timers and posted messages run between tests. Running out of time is
    // not reported here: callers check the condition again with an EXPECT.
    while (!condition() && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
}

// Walks the tree below parent depth first and appends to both arrays; parent itself is not
// examined, and the arrays are not cleared first.
void CollectListBoxes(juce::Component& parent, juce::Array<juce::ListBox*>& lists, juce::StringArray& labels)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* list = dynamic_cast<juce::ListBox*>(child))
            lists.add(list);
        if (auto* label = dynamic_cast<juce::Label*>(child))
            labels.add(label->getText());
        // List boxes and labels are descended into as well, so matches nested inside another match
        // are also collected.
        CollectListBoxes(*child, lists, labels);
    }
}
} // namespace

TEST(StandaloneShell, SettingsFileIsTonvik3SettingsInTheGivenFolder)
{
    // An absolute folder has to be used as given and not placed under the user's home;
    // TempSettings relies on this to keep its file in its own folder.
    const auto options = StandaloneShellApp::MakeSettingsOptions("/tmp/some folder");
    EXPECT_EQ(options.getDefaultFile().getFullPathName(), "/tmp/some folder/Tonvik 3.settings");
}

// Words of the title are parted by single spaces.
TEST(StandaloneShell, WindowTitle)
{
    EXPECT_EQ(StandaloneShellWindow::MakeTitle("Tonvik 3", "3.0.54"),
              "TONVIK 3 by Corvane (3.0.54). BETA Testing version.");
}

TEST(StandaloneShell, HolderPlaysTheProcessorOnTheTestDeviceUnmuted)
{
    TempSettings settings;
    StandaloneShellHolder holder(settings.file.get(), true);
    ASSERT_NE(holder.GetProcessor(), nullptr);
    EXPECT_EQ(holder.GetProcessor()->wrapperType, juce::AudioProcessor::wrapperType_Standalone);
    EXPECT_FALSE(static_cast<bool>(holder.GetMuteInputValue().getValue()));
    auto* device = holder.GetDeviceManager().getCurrentAudioDevice();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->getTypeName(), SilentAudioDeviceType::kTypeName);

    // The count is waited for because callbacks come in over time, and asking for more than three
    // shows a device that keeps running, not one that called once.
    WaitFor([&] { return holder.GetCallbackCount() > 3; });
    EXPECT_GT(holder.GetCallbackCount(), 3);
    EXPECT_FALSE(settings.file->containsKey("shouldMuteInput"));
}

TEST(StandaloneShell, StateGoesThroughFilterStateAsBase64)
{
    TempSettings settings;
    juce::MemoryBlock expected;
    {
        StandaloneShellHolder holder(settings.file.get(), true);
        // The expected bytes are taken right before the save, with nothing in between that changes
        // the processor, so the stored text can be compared exactly.
        holder.GetProcessor()->getStateInformation(expected);
        holder.SavePluginState();
        EXPECT_TRUE(settings.file->containsKey("filterState"));
        EXPECT_EQ(settings.file->getValue("filterState"), expected.toBase64Encoding());
    }
    // The standalone program's state names the current patch behind a fixed
    // prefix, so it is never empty.
    juce::MemoryBlock stored;
    // JUCE's own base64 form puts the byte count and a dot before the characters, so it is decoded
    // with the matching MemoryBlock call and not a general decoder.
    ASSERT_TRUE(stored.fromBase64Encoding(settings.file->getValue("filterState")));
    EXPECT_TRUE(stored.toString().startsWith("com.corvane.tonvik.patch : ")) << stored.toString();
    // An undecodable stored state leaves the processor as it starts; so does
    // a byte count its characters cannot fill (-1 asked JUCE's decoder for
    // all the memory there is).
    for (const char* damaged : {"not base64 at all %%%", "-1.AAAA"})
    {
        // The first holder is gone by now, so this value is what the next one finds. Each pass
        // overwrites whatever the pass before left under the key.
        settings.file->setValue("filterState", damaged);
        StandaloneShellHolder again(settings.file.get(), true);
        EXPECT_NE(again.GetDeviceManager().getCurrentAudioDevice(), nullptr) << damaged;
    }
}

// The first holder lives in an inner scope, so the second can learn the setup from the settings
// file alone.
TEST(StandaloneShell, ChosenDeviceSetupIsStoredAndTakenUpAgain)
{
    TempSettings settings;
    {
        StandaloneShellHolder holder(settings.file.get(), true);
        JuceAudioSystem system(holder.GetDeviceManager());
        // Both setters answer with an error text, and an empty one means success. The values 2 and
        // 128 are the ones looked for on the reopened device below.
        ASSERT_EQ(system.SetOutputChannelPair(2), "");
        ASSERT_EQ(system.SetBufferSize(128), "");
    }
    const auto setup = settings.file->getXmlValue("audioSetup");
    // getXmlValue gives null when the key is missing or does not parse, so this must stop the test
    // before setup is used.
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(setup->getStringAttribute("deviceType"), SilentAudioDeviceType::kTypeName);

    StandaloneShellHolder again(settings.file.get(), true);
    auto* device = again.GetDeviceManager().getCurrentAudioDevice();
    ASSERT_NE(device, nullptr);
    // 0b1100 has bits 2 and 3 set: channels 2 and 3 counted from zero, which is what the argument
    // 2 chose above.
    EXPECT_EQ(device->getActiveOutputChannels().toInteger(), 0b1100);
    EXPECT_EQ(device->getCurrentBufferSizeSamples(), 128);
}

TEST(StandaloneShell, SettingsDialogListsChannelsSinglyWithoutMidi)
{
    TempSettings settings;
    StandaloneShellHolder holder(settings.file.get(), true);
    auto content = holder.MakeSettingsComponent();
    // The component is never put on a screen here; giving it a size makes it lay out its children
    // before they are walked.
    content->setSize(500, 550);

    juce::Array<juce::ListBox*> lists;
    juce::StringArray labels;
    CollectListBoxes(*content, lists, labels);
    // contains compares whole strings, colon included. If the dialog's wording changes, these
    // texts must follow, or the two checks would hold without testing anything.
    EXPECT_FALSE(labels.contains("Active MIDI inputs:"));
    EXPECT_FALSE(labels.contains("MIDI Output:"));
    // The input and output channel lists; eight device channels each, one
    // row per channel (pairs would give four rows).
    ASSERT_EQ(lists.size(), 2);
    for (auto* list : lists)
        EXPECT_EQ(list->getModel()->getNumRows(), 8);
    // The processor has input and output: the mute toggle is offered.
    EXPECT_TRUE(labels.contains("Feedback Loop:"));
}

TEST(StandaloneShell, WindowIsFoundByTheControllerAndPlacedOnScreen)
{
    TempSettings settings;
    settings.file->setValue("windowX", 100000);
    settings.file->setValue("windowY", 100000);
    // Held by pointer so that the window can be destroyed in mid-test, to see what is left on the
    // desktop and in the settings.
    auto window = std::make_unique<StandaloneShellWindow>(StandaloneShellWindow::MakeTitle("Tonvik 3", "3.0.54"),
                                                          juce::Colours::black, settings.file.get(), true);
    EXPECT_EQ(window->getName(), "TONVIK 3 by Corvane (3.0.54). BETA Testing version.");
    EXPECT_TRUE(window->isUsingNativeTitleBar());

    // A stored position off every display is moved into a display's user area.
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    // Only the window's top left corner is tested, and one display holding it is enough.
    bool inside = false;
    for (const auto& display : displays.displays)
        inside = inside || display.userArea.contains(window->getBounds().getTopLeft());
    EXPECT_TRUE(inside) << window->getBounds().toString();

    EXPECT_EQ(StandaloneDeviceHost::FindOnDesktop(), window.get());

    // The shell window is on the desktop at this point, so the null result comes from the wrapper
    // type and not from a failed search.
    TonvikInterface plugin("Tonvik", "3.0.54", juce::AudioProcessor::wrapperType_VST3, "");
    EXPECT_EQ(plugin.GetStandaloneAudioSystem(), nullptr);
    {
        // This scope ends before the window is reset, because the audio system works on the device
        // manager that the window owns.
        TonvikInterface standalone("Tonvik", "3.0.54", juce::AudioProcessor::wrapperType_Standalone, "");
        auto* system = standalone.GetStandaloneAudioSystem();
        ASSERT_NE(system, nullptr);
        EXPECT_EQ(standalone.GetStandaloneAudioSystem(), system);
        EXPECT_EQ(system->GetDeviceTypeName(), SilentAudioDeviceType::kTypeName);
        EXPECT_EQ(system->SetOutputChannelPair(2), "");
        // Read through the window and not through system: the change must have reached the very
        // device the window plays on.
        EXPECT_EQ(window->GetStandaloneDeviceManager()->getCurrentAudioDevice()->getActiveOutputChannels().toInteger(),
                  0b1100);
    }

    window.reset();
    EXPECT_EQ(StandaloneDeviceHost::FindOnDesktop(), nullptr);
    EXPECT_TRUE(settings.file->containsKey("windowX"));
    EXPECT_TRUE(settings.file->containsKey("windowY"));
}

namespace
{
// Returns the first label below parent, depth first, whose text equals text exactly, or null if
// there is none. Each child is tested before its own children.
juce::Label* FindLabel(juce::Component& parent, const juce::String& text)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* label = dynamic_cast<juce::Label*>(child); label != nullptr && label->getText() == text)
            return label;
        if (auto* found = FindLabel(*child, text))
            return found;
    }
    return nullptr;
}
} // namespace

TEST(StandaloneShell, MutingTheInputShowsTheNotificationAndIsNotKept)
{
    TempSettings settings;
    {
        StandaloneShellWindow window("t", juce::Colours::black, settings.file.get(), true);
        // The label is only the way to the notification: it is the label's parent that is shown
        // and hidden, so visibility is asked of the parent throughout.
        auto* bar = FindLabel(*window.getContentComponent(), "Audio input is muted to avoid feedback loop");
        ASSERT_NE(bar, nullptr);
        EXPECT_FALSE(bar->getParentComponent()->isVisible());
        // Measured while the notification is hidden, as the base for the 30 pixels it adds.
        const int height = window.getContentComponent()->getHeight();

        // A juce::Value tells its listeners through a posted message, so nothing is visible until
        // the loop has run.
        window.GetPluginHolder()->GetMuteInputValue() = true;
        WaitFor([&] { return bar->getParentComponent()->isVisible(); });
        EXPECT_TRUE(bar->getParentComponent()->isVisible());
        EXPECT_EQ(window.getContentComponent()->getHeight(), height + 30);
        // Saved while still muted, the moment at which the key would be written if muting were
        // kept.
        window.GetPluginHolder()->SavePluginState();
    }
    EXPECT_FALSE(settings.file->containsKey("shouldMuteInput"));
    StandaloneShellHolder next(settings.file.get(), true);
    EXPECT_FALSE(static_cast<bool>(next.GetMuteInputValue().getValue()));
}

TEST(StandaloneShell, WindowWithoutStoredPositionIsCentred)
{
    TempSettings settings;
    StandaloneShellWindow window("t", juce::Colours::black, settings.file.get(), true);
    const auto* primary = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE(primary, nullptr);
    // One pixel of slack covers integer halving: a window 401 wide in an area 1280 wide starts at
    // 439, and its centre comes out at 639 against 640.
    EXPECT_LE(std::abs(window.getBounds().getCentreX() - primary->userArea.getCentreX()), 1);
    EXPECT_LE(std::abs(window.getBounds().getCentreY() - primary->userArea.getCentreY()), 1);
}

// The command line -------------------------------------------------------------

namespace
{
// What one command line did: result is false when the window should open, and scans holds the
// runner's arguments in call order. status starts at -1, a value no test expects, so a call that
// leaves it unset is noticed.
struct CommandLineRun
{
    bool result = false;
    int status = -1;
    std::string output;
    juce::StringArray scans;
};

// scanRuns: what the runner answers (false: the scan could not run).
CommandLineRun RunCommandLine(const juce::StringArray& parameters, bool scanRuns = true)
{
    CommandLineRun run;
    std::ostringstream out;
    run.result = ScanPluginsFromCommandLine(
        parameters,
        [&run, scanRuns](const juce::String& argument, std::ostream& scanOut) {
            run.scans.add(argument);
            // The bracketed line marks where the runner's own output falls between the texts
            // printed around it.
            scanOut << "[scan " << argument << "]\n";
            return scanRuns;
        },
        out, run.status);
    run.output = out.str();
    return run;
}

// Compared as a whole, so blank lines and indentation count. The three leading newlines also open
// every scan and clean output expected below.
const std::string kUsage = "\n\n\nTonvik 3, command line usage:\n   clean\n   scan [\"custom folder\"]\n\n";
} // namespace

TEST(StandaloneCommandLine, EmptyListOpensTheWindow)
{
    const auto run = RunCommandLine({});
    EXPECT_FALSE(run.result);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "");
}

TEST(StandaloneCommandLine, AnythingElsePrintsTheUsage)
{
    // Commands are case-sensitive, and the first word decides alone: "more" changes nothing.
    // Printing the usage counts as handled, with status 0.
    for (const char* argument : {"Scan", "CLEAN", "--help", "x"})
    {
        SCOPED_TRACE(argument);
        const auto run = RunCommandLine({argument, "more"});
        EXPECT_TRUE(run.result);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.output, kUsage);
        EXPECT_TRUE(run.scans.isEmpty());
    }
}

TEST(StandaloneCommandLine, ScanAndCleanReportSuccessOnlyWhenTheyRan)
{
    // The space in the name shows that a path travels as one argument and is not split.
    const juce::File folder = juce::File::createTempFile("plugins folder");
    ASSERT_TRUE(folder.createDirectory());
    const juce::File file = folder.getChildFile("a file.txt");
    ASSERT_TRUE(file.replaceWithText("x"));
    const std::string path = folder.getFullPathName().toStdString();
    const juce::String nothing = folder.getChildFile("nothing here").getFullPathName();

    // One row per command line. A bare scan hands the runner an empty argument, and clean drops
    // whatever follows it. The folder is checked before the runner is called, so a missing path or
    // a plain file leaves scans empty and gives status 1. Only a scan adds the completion line.
    struct Case
    {
        juce::StringArray parameters;
        bool scanRuns;
        juce::StringArray scans; // arguments the runner received
        int status;
        std::string output;
    } cases[] = {
        {{"scan", folder.getFullPathName()},
         true,
         {folder.getFullPathName()},
         0,
         "\n\n\n[scan " + path + "]\nScan complete!\n\n"},
        {{"scan"}, true, {""}, 0, "\n\n\n[scan ]\nScan complete!\n\n"},
        // A scan that could not run is not reported complete.
        {{"scan", folder.getFullPathName()}, false, {folder.getFullPathName()}, 1, "\n\n\n[scan " + path + "]\n"},
        {{"scan"}, false, {""}, 1, "\n\n\n[scan ]\n"},
        {{"scan", nothing}, true, {}, 1, "\n\n\nFolder not found: " + nothing.toStdString() + "\n"},
        {{"scan", file.getFullPathName()},
         true,
         {},
         1,
         "\n\n\nFolder not found: " + file.getFullPathName().toStdString() + "\n"},
        {{"clean", "ignored"}, true, {"clean"}, 0, "\n\n\n[scan clean]\n"},
        {{"clean"}, false, {"clean"}, 1, "\n\n\n[scan clean]\n"},
    };
    for (const Case& c : cases)
    {
        // Rows with equal parameters differ in scanRuns alone, so the trace names that too.
        SCOPED_TRACE(c.parameters.joinIntoString(" ") + (c.scanRuns ? "" : " (cannot run)"));
        const auto run = RunCommandLine(c.parameters, c.scanRuns);
        EXPECT_TRUE(run.result);
        EXPECT_EQ(run.scans, c.scans);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.output, c.output);
    }
    folder.deleteRecursively();
}

TEST(StandaloneCommandLine, CleanRemovesThePluginResults)
{
    // Lies under the temporary home, so cleaning cannot reach the user's real plugin results.
    const juce::File plugins =
        juce::File(juce::String(tonvik_test::TempHome())).getChildFile(".config/Corvane/Plugins");
    // create also makes the missing parent folders, so this one call sets up the whole tree that
    // clean must remove.
    ASSERT_TRUE(plugins.getChildFile("VST3_Thing.txt").create());
    std::ostringstream out;
    EXPECT_TRUE(RunPluginScan("clean", out));
    EXPECT_FALSE(plugins.exists());
    EXPECT_EQ(out.str(), "Cleaned all plugins. Please scan now.\n\n");

    // An empty folder screens and opens nothing, and a scan that ran says so.
    const juce::File empty = juce::File::createTempFile("scan");
    ASSERT_TRUE(empty.createDirectory());
    std::ostringstream scanOut;
    EXPECT_TRUE(RunPluginScan(empty.getFullPathName(), scanOut));
    // Matching whole lines leaves room for other output around the two that matter.
    const juce::StringArray lines = juce::StringArray::fromLines(scanOut.str());
    EXPECT_TRUE(lines.contains("Scanning Folder: " + empty.getFullPathName())) << scanOut.str();
    EXPECT_TRUE(lines.contains("Attempting to open and validate these plugins...")) << scanOut.str();
    // The search is case-sensitive, and the "validate" in the heading above does not match it.
    EXPECT_FALSE(scanOut.str().find("Validating") != std::string::npos) << scanOut.str();
    EXPECT_EQ(plugins.getChildFile("screening.txt").getSize(), 0);
    empty.deleteRecursively();
}
