// The directories page on a real controller: the plug-in count, the scan
// buttons and the scanner's progress line, the folder rows, the networking
// switch, CLEAR ALL, and APPLY with its resource search and folders file.
#include "app/ControllerTestSupport.h"
#include "app/CommandFifo.h"
#include "core/Texture.h"
#include "framework/MotherModuleAPI.h"
#include "framework/RenderLoop.h"
#include "io/DiscoverResourcesThread.h"
#include "io/PluginScanFiles.h"
#include "io/PluginScanTask.h"
#include "tests/support/FakeOpener.h"
#include "ui/DirectoriesView.h"
#include "ui/PluginBrowserView.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace
{
// Keeps the pages it is asked to open.
class KeepingLoop : public RenderLoop
{
public:
    // Time stands still for pages on this loop.
    int64_t GetFrameCount() const override { return 0; }
    // Takes over the page, which then lives as long as the loop, so a test can look at its type
    // after the click.
    void OpenView(View* view) override { opened.emplace_back(view); }
    std::vector<std::unique_ptr<View>> opened;
};

// A plug-in scan whose progress lines and end the test decides.
class ScriptedScan : public PluginScanTask
{
public:
    bool IsDone() const override { return done.load(); }
    // A stop request has no effect: the scan ends when the test sets done.
    void RequestStop() override {}
    bool PopLogLine(juce::String& line) override
    {
        // The test adds lines while the scan's user takes them out, so both sides hold the lock.
        // The oldest line goes first, one for each call; with none left, line stays as it was.
        const std::lock_guard<std::mutex> hold(lock);
        if (lines.empty())
            return false;
        line = lines.front();
        lines.pop_front();
        return true;
    }
    void Add(const juce::String& line)
    {
        const std::lock_guard<std::mutex> hold(lock);
        lines.push_back(line);
    }

    // Atomic, so that the test can end the scan without taking the lock.
    std::atomic<bool> done{false};

private:
    std::mutex lock;
    std::deque<juce::String> lines;
};

// Holds one controller and one page on it. The page keeps references to the loop and the
// controller, so it is released before the controller wherever either is replaced, and as the last
// member it is also destroyed first.
class DirectoriesViewTest : public apptest::ControllerTest
{
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        Start(juce::AudioProcessor::wrapperType_Standalone);
    }
    void TearDown() override
    {
        page.reset();
        controller.reset();
        // The clock belongs to the class, not to an object, so one left set by a failing test
        // would reach the tests after it.
        DiscoverResourcesThread::SetClockOfNewDiscoveries(nullptr);
    }
    // Can be called again within a test to go on as a plug-in, or to see what a new controller
    // reads from disk.
    void Start(juce::AudioProcessor::WrapperType wrapper)
    {
        page.reset();
        controller.reset();
        controller = apptest::MakeController(wrapper);
        controller->stopTimer(); // the tests run the controller's ticks themselves
    }
    DirectoriesView& Open()
    {
        // Files and settings that the page reads while it is constructed have to be in place
        // before this. References to an earlier page end here.
        page = std::make_unique<DirectoriesView>(loop, *controller);
        return *page;
    }
    // One frame; the pointer clicks the centre of cell when one is given.
    bool Frame(const DirectoriesView::Cell* cell = nullptr)
    {
        // The mouse is new in every frame, so a click lasts for one frame. The centre keeps the
        // pointer off the cell's edges: a cell from x 200 with width 100 is clicked at 250.
        MouseState mouse;
        if (cell != nullptr)
        {
            const Sprite target = DirectoriesView::CellOf(area, *cell);
            mouse.mx = static_cast<int32_t>(target.xx + target.ww / 2);
            mouse.my = static_cast<int32_t>(target.yy + target.hh / 2);
            mouse.clicked = 1;
        }
        else
        {
            // Outside the page, so that no button lies under the pointer.
            mouse.mx = mouse.my = -100;
        }
        // False means that the page wants to close.
        return page->Draw(area, area, mouse, KeyState{});
    }
    bool Click(const DirectoriesView::Cell& cell) { return Frame(&cell); }
    // Whether the last frame drew a sprite of a texture holding the text.
    bool Drawn(const char* text) const
    {
        // Looks at the sprites of the last frame, so a change has to be followed by Frame before
        // it is asked for.
        for (const Sprite& s : page->GetAPI()->GetSprites())
            if (s.kind == kSpriteTexture && s.texture != nullptr && s.texture->HasLabel(text))
                return true;
        return false;
    }
    static juce::File PluginsFolder() { return GetPluginsDataDirectory(); }
    static void MakeTextFiles(int n)
    {
        // The old folder goes first, so that exactly n files, VST_0.txt to VST_(n-1).txt, are
        // there to count.
        PluginsFolder().deleteRecursively();
        ASSERT_TRUE(PluginsFolder().createDirectory());
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE(PluginsFolder().getChildFile("VST_" + juce::String(i) + ".txt").replaceWithText("x"));
    }
    static juce::File FoldersFile() { return apptest::PreferencesFolder().getChildFile("directories.txt"); }
    std::string TakeLog() { return apptest::TakeModuleLog(*controller); }
    // Clicks APPLY and draws frames until the page closes (at most 5 s).
    bool ApplyAndWait()
    {
        // The page may close on the click itself, when there is nothing to wait for.
        if (!Click(DirectoriesView::kApplyCell))
            return true;
        // The pauses give the search thread time to finish; 3000 of 10 ms bound the wait at about
        // 30 seconds.
        for (int i = 0; i < 3000; ++i)
        {
            if (!Frame())
                return true;
            juce::Thread::sleep(10);
        }
        return false;
    }

    Sprite area{1000, 700};
    KeepingLoop loop;
    std::unique_ptr<TonvikInterface> controller;
    std::unique_ptr<DirectoriesView> page;
};
} // namespace

TEST_F(DirectoriesViewTest, CountsTheStatusFilesLessTheScreeningList)
{
    const struct
    {
        int files;
        // One file is taken off the count, but the result stops at 0: no file and one file both
        // show 0, eleven show 10.
        const char* shown;
    } cases[] = {{0, "Found 0 VSTs"}, {1, "Found 0 VSTs"}, {11, "Found 10 VSTs"}};
    for (const auto& c : cases)
    {
        MakeTextFiles(c.files);
        // Neither other files nor those of sub-folders count.
        ASSERT_TRUE(PluginsFolder().getChildFile("notes.xml").replaceWithText("x"));
        ASSERT_TRUE(PluginsFolder().getChildFile("sub").getChildFile("VST_x.txt").create());
        Open();
        // The count is already there before the first frame, so it is made while the page is
        // constructed.
        EXPECT_TRUE(page->GetCountTexture()->HasLabel(c.shown)) << c.files;
        Frame();
        EXPECT_TRUE(Drawn(c.shown)) << c.files;
    }
}

TEST_F(DirectoriesViewTest, ClearShowsNoPluginsUntilTheControllerIsIdleAgain)
{
    MakeTextFiles(11);
    controller->SetSetting("vsts", "/plugins/custom");
    Open();
    Frame();
    EXPECT_TRUE(Drawn("Found 10 VSTs"));

    Click(DirectoriesView::kClearCell);
    // The setting is emptied at once, while the files wait for the controller's next tick.
    EXPECT_EQ(controller->GetSetting("vsts"), "");
    EXPECT_TRUE(page->GetCountTexture()->HasLabel("Found no plugins"));
    // No tick has run, so the eleven files are still on disk; the frames must not count them again
    // and bring the old number back.
    for (int i = 0; i < 3; ++i)
        Frame();
    EXPECT_TRUE(page->GetCountTexture()->HasLabel("Found no plugins"));
    EXPECT_TRUE(PluginsFolder().isDirectory());

    controller->timerCallback(); // the clean runs: the scan results are gone
    EXPECT_FALSE(PluginsFolder().getChildFile("VST_1.txt").exists());
    Frame();
    // With the controller idle the page counts again, and the wording changes from no plugins to
    // 0.
    EXPECT_TRUE(page->GetCountTexture()->HasLabel("Found 0 VSTs"));
}

TEST_F(DirectoriesViewTest, WhileAScanRunsApplyIsHiddenAndTheLastLineShows)
{
    auto scan = std::make_shared<ScriptedScan>();
    std::vector<std::pair<bool, std::string>> requests;
    // Replaces the real scanner. The controller gets the same object that the test holds, so the
    // lines added below reach the page through it.
    controller->scannerFactory = [&](bool clean, const std::string& folder) {
        requests.emplace_back(clean, folder);
        return scan;
    };
    Open();
    Frame();
    EXPECT_TRUE(Drawn("APPLY"));

    Click(DirectoriesView::kScanDefaultCell);
    // The click only queues the scan; the tick makes it, with no clean and an empty folder name
    // for the default places.
    controller->timerCallback();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], (std::pair<bool, std::string>(false, "")));

    scan->Add("Scanning: /usr/lib/vst/one.so");
    scan->Add("");
    scan->Add("Scanning: /usr/lib/vst/two.so");
    // A frame takes one line. The first shows one.so, the second takes the empty line and keeps
    // the text, and the third shows two.so.
    Frame();
    EXPECT_EQ(page->GetStatusText(), "Scanning: /usr/lib/vst/one.so");
    EXPECT_FALSE(Drawn("APPLY"));
    Frame(); // an empty line changes nothing
    EXPECT_EQ(page->GetStatusText(), "Scanning: /usr/lib/vst/one.so");
    // The first of these frames takes the last line; the two after it find none and must leave the
    // text standing.
    for (int i = 0; i < 3; ++i)
        Frame();
    EXPECT_EQ(page->GetStatusText(), "Scanning: /usr/lib/vst/two.so");
    EXPECT_TRUE(page->GetStatusTexture()->HasLabel("Scanning: /usr/lib/vst/two.so"));
    EXPECT_TRUE(Drawn("Scanning: /usr/lib/vst/two.so"));
    EXPECT_FALSE(Drawn("APPLY"));

    scan->done = true;
    // The page notices the end in its next frame, clears the line and brings APPLY back.
    Frame();
    EXPECT_EQ(page->GetStatusText(), "");
    EXPECT_FALSE(page->GetStatusTexture()->HasLabel("Scanning: /usr/lib/vst/two.so"));
    EXPECT_TRUE(Drawn("APPLY"));
}

TEST_F(DirectoriesViewTest, TheCustomFolderScanAsksForAFolder)
{
    Open();
    Click(DirectoriesView::kScanCustomCell);
    // No tick is run, so the request stays in the queue and no folder chooser opens during the
    // test.
    EXPECT_FALSE(controller->IsIdle());
    EXPECT_EQ(controller->GetCommandQueue().GetNumReady(), 1);
}

TEST_F(DirectoriesViewTest, ThePluginsHaveNoScanButtonsAndPointToTheProgram)
{
    Start(juce::AudioProcessor::wrapperType_VST3);
    MakeTextFiles(3);
    Open();
    Frame();
    EXPECT_FALSE(Drawn("SCAN DEFAULT LOCATIONS"));
    EXPECT_FALSE(Drawn("SCAN CUSTOM FOLDER"));
    EXPECT_FALSE(Drawn("CLEAR"));
    EXPECT_TRUE(Drawn("Found 2 VSTs"));
    EXPECT_TRUE(Drawn("Please use the TONVIK standalone application to scan for plugins and resources. The "
                      "standalone settings will also apply in the plugin."));
    // Clicks the place where the program has its button. An idle controller and the remaining file
    // show that nothing is there to react.
    Click(DirectoriesView::kClearCell);
    EXPECT_TRUE(controller->IsIdle());
    EXPECT_TRUE(PluginsFolder().getChildFile("VST_1.txt").exists());
}

TEST_F(DirectoriesViewTest, ShowDetailsOpensThePluginBrowser)
{
    Open();
    // True means that the page stays open beneath the browser.
    EXPECT_TRUE(Click(DirectoriesView::kDetailsCell));
    ASSERT_EQ(loop.opened.size(), 1u);
    EXPECT_NE(dynamic_cast<PluginBrowserView*>(loop.opened[0].get()), nullptr);
}

TEST_F(DirectoriesViewTest, FolderRowsShowTheirSettingsAndQueueTheChooser)
{
    Open();
    for (size_t i = 0; i < DirectoriesView::kFolderRows.size(); ++i)
        controller->SetSetting(DirectoriesView::kFolderRows[i].key, std::string("/folders/") + std::to_string(i));
    Frame();
    for (size_t i = 0; i < DirectoriesView::kFolderRows.size(); ++i)
    {
        const std::string shown = "/folders/" + std::to_string(i);
        EXPECT_TRUE(page->GetFolderTexture(static_cast<int>(i))->HasLabel(shown.c_str())) << i;
        EXPECT_TRUE(Drawn(DirectoriesView::kFolderRows[i].caption)) << i;
    }
    // Built from the column constants and the height of the row, 0.65 of the page.
    const DirectoriesView::Cell tunings{DirectoriesView::kFolderButtonX, 0.65f, DirectoriesView::kFolderButtonW,
                                        DirectoriesView::kFolderRowH};
    Click(tunings);
    EXPECT_EQ(controller->GetCommandQueue().GetNumReady(), 1);
}

TEST_F(DirectoriesViewTest, AFolderIsShownToTheFileBrowserUnchanged)
{
    // Has to be in place before the click, so that the call goes to it and no real file browser
    // starts.
    testsupport::FakeOpener opener;
    const juce::File root = juce::File::createTempFile("dirs");
    // A shell would run the parts in $( ) and backquotes and split the name at ; and blanks. If
    // touch x had run, a file x would lie in the working directory, which is checked below.
    const juce::File folder = root.getChildFile("songs $(touch x) `id` ';' \"q\"");
    ASSERT_TRUE(folder.createDirectory());
    controller->SetSetting("reverbs", folder.getFullPathName().toStdString());
    Open();
    const DirectoriesView::Cell reverbs{DirectoriesView::kFolderPathX, 0.55f, DirectoriesView::kFolderPathW,
                                        DirectoriesView::kFolderRowH};
    Click(reverbs);
    // The call may arrive after the click has returned, so the test waits for it.
    const juce::StringArray calls = opener.WaitForCalls(1);
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0], "1|" + folder.getFullPathName());
    EXPECT_FALSE(juce::File::getCurrentWorkingDirectory().getChildFile("x").exists());
    root.deleteRecursively();
}

TEST_F(DirectoriesViewTest, TheNetworkingSwitchReadsAndWritesItsSetting)
{
    // Empty and "disabled" mean off, and the value "yes" shows that other text counts as on.
    const struct
    {
        const char* value;
        const char* shown;
        const char* hidden;
    } cases[] = {{"", "NETWORKING DISABLED", "NETWORKING ENABLED"},
                 {"disabled", "NETWORKING DISABLED", "NETWORKING ENABLED"},
                 {"enabled", "NETWORKING ENABLED", "NETWORKING DISABLED"},
                 {"yes", "NETWORKING ENABLED", "NETWORKING DISABLED"}};
    for (const auto& c : cases)
    {
        controller->SetSetting("networking", c.value);
        Open();
        Frame();
        EXPECT_TRUE(page->GetNetworkingTexture()->HasLabel(c.shown)) << c.value;
        EXPECT_FALSE(page->GetNetworkingTexture()->HasLabel(c.hidden)) << c.value;
    }
    DirectoriesView::NetworkingSelector& selector = page->GetNetworkingSelector();
    // The selector has the items 0 and 1; an index past them gives a question mark.
    EXPECT_EQ(selector.GetItemName(2), "?");
    selector.DoAction(0);
    // Switching off stores the empty value, not the word "disabled".
    EXPECT_EQ(controller->GetSetting("networking"), "");
    selector.DoAction(1);
    EXPECT_EQ(controller->GetSetting("networking"), "enabled");
}

TEST_F(DirectoriesViewTest, ClearAllKeepsTheCustomFolderAndNetworking)
{
    for (const char* key : DirectoriesView::kFileKeys)
        controller->SetSetting(key, std::string("/x/") + key);
    controller->SetSetting("networking", "enabled");
    Open();
    Click(DirectoriesView::kClearAllCell);
    for (const auto& row : DirectoriesView::kFolderRows)
        EXPECT_EQ(controller->GetSetting(row.key), "") << row.key;
    // This folder is among the saved keys but has no row on the page, which is why it stays.
    EXPECT_EQ(controller->GetSetting("vsts"), "/x/vsts");
    EXPECT_EQ(controller->GetSetting("networking"), "enabled");
}

TEST_F(DirectoriesViewTest, ApplyWithOnlyTuningsWritesTheFixtureBytes)
{
    controller->SetSetting("tunings", "/music/scales and maps");
    Open();
    ASSERT_TRUE(ApplyAndWait());
    ASSERT_TRUE(FoldersFile().existsAsFile());
    const juce::String fixture = juce::String(TONVIK_SOURCE_DIR) + "/tests/ui/data/directories_tunings.txt";
    // The quotes keep paths with blanks in one piece. cmp returns 0 only if both files agree in
    // every byte.
    const juce::String command = "cmp '" + FoldersFile().getFullPathName() + "' '" + fixture + "'";
    EXPECT_EQ(std::system(command.toRawUTF8()), 0) << command;
}

TEST_F(DirectoriesViewTest, ApplyWritesEveryKeyInOrderAndTheControllerReadsThemBack)
{
    const juce::File music = juce::File::createTempFile("music");
    ASSERT_TRUE(music.getChildFile("scales").createDirectory());
    ASSERT_TRUE(music.getChildFile("scales").getChildFile("pyth.scl").replaceWithText("! x\n"));
    std::map<std::string, std::string> chosen;
    // Blanks, brackets and a letter outside ASCII have to come through writing and reading
    // unchanged.
    for (const char* key : DirectoriesView::kFileKeys)
        chosen[key] = music.getChildFile(key).getFullPathName().toStdString() + " (ü)";
    // This one has to be a real folder, without the suffix, so that the search finds the scale
    // file in it.
    chosen["tunings"] = music.getChildFile("scales").getFullPathName().toStdString();
    for (const auto& [key, value] : chosen)
        controller->SetSetting(key, value);
    controller->SetSetting("networking", "enabled");
    Open();
    ASSERT_TRUE(ApplyAndWait());

    std::string expected = "directories : Directories\n{";
    // The order comes from kFileKeys and not from the map, which sorts its keys by name.
    for (const char* key : DirectoriesView::kFileKeys)
        expected += std::string("\n   ") + key + " : \"" + chosen[key] + "\"";
    expected += "\n}\n";
    // The file ends with a zero byte. The text read from it stops there and is one shorter, so the
    // full comparison is given the length in bytes.
    expected.push_back('\0');
    juce::MemoryBlock bytes;
    ASSERT_TRUE(FoldersFile().loadFileAsData(bytes));
    EXPECT_EQ(bytes.toString().toStdString().size(), expected.size() - 1);
    EXPECT_EQ(std::string(static_cast<const char*>(bytes.getData()), bytes.getSize()), expected);

    // The controller that held the settings is gone, so the new one has to get these values from
    // the file.
    Start(juce::AudioProcessor::wrapperType_VST3);
    for (const auto& [key, value] : chosen)
        EXPECT_EQ(controller->GetSetting(key), value) << key;
    music.deleteRecursively();
}

TEST_F(DirectoriesViewTest, AValueThatWouldNotReadBackIsLeftOutOfTheFile)
{
    // A value stands between double quotes on one line of the file, so a quote or a line break
    // inside it would end it early.
    controller->SetSetting("vsts", "/plugins/with \"quote\"");
    controller->SetSetting("cabinets", "/irs/line\nbreak");
    controller->SetSetting("reverbs", "/irs/reverbs");
    Open();
    // Throws away what was logged so far, so that the log read below comes from building the text.
    TakeLog();
    // Keys without a value are left out as well, which leaves reverbs alone.
    EXPECT_EQ(page->BuildDirectoriesText(), "directories : Directories\n{\n   reverbs : \"/irs/reverbs\"\n}\n");
    const std::string log = TakeLog();
    EXPECT_NE(log.find("Folder of vsts not saved"), std::string::npos) << log;
    EXPECT_NE(log.find("Folder of cabinets not saved"), std::string::npos) << log;
}

TEST_F(DirectoriesViewTest, ASearchThatOutlastsTheWaitsWritesNothingAndKeepsThePageOpen)
{
    // The search holds in its first budget test until released. The flags
    // outlive the test: a search left to end on its own may still read them.
    static std::atomic<bool> release;
    static std::atomic<bool> held;
    // Statics keep their values when the test is repeated in one process, so both start anew.
    release = false;
    held = false;
    DiscoverResourcesThread::SetClockOfNewDiscoveries([]() -> juce::int64 {
        // The clock holds up the search thread alone. Other threads, among them those without a
        // JUCE thread object, get their answer at once; otherwise the test would block itself.
        if (juce::Thread::getCurrentThread() != nullptr &&
            juce::Thread::getCurrentThread()->getThreadName() == DiscoverResourcesThread::kThreadName)
        {
            // Set before the wait, so that the test knows the search can no longer end by itself.
            held = true;
            while (!release.load())
                juce::Thread::sleep(2);
        }
        // With the time fixed at 0 no budget runs out, so the search does not stop early for that
        // reason.
        return 0;
    });
    const juce::File sounds = juce::File::createTempFile("irs");
    ASSERT_TRUE(sounds.createDirectory());
    controller->SetSetting("cabinets", sounds.getFullPathName().toStdString());
    Open();
    juce::int64 now = 1000;
    // The page reads now by reference, so the test moves its time by assigning to it.
    page->clock = [&now] { return now; };

    Click(DirectoriesView::kApplyCell);
    ASSERT_TRUE(page->IsApplying());
    // The frames go on once the search is held (at most 30 s, reached only by
    // a failing run): a search thread that started after the stop request
    // would skip its budget test and end in time.
    for (int i = 0; i < 3000 && !held.load(); ++i)
        juce::Thread::sleep(10);
    // Comes before the ASSERT, which would leave the test at once and the search thread waiting.
    if (!held.load())
        release = true;
    ASSERT_TRUE(held.load());
    // APPLY was clicked at 1000. The waits end after 200, 3000 and 10000 ms, at 1200, 4200 and
    // 14200, and each limit is tried 1 ms before and exactly on it. Only the last one gives up.
    const struct
    {
        juce::int64 at;
        bool applying;
    } steps[] = {{1199, true}, {1200, true}, {4199, true}, {4200, true}, {14199, true}, {14200, false}};
    for (const auto& step : steps)
    {
        now = step.at;
        // The page stays open even in the step that gives up.
        EXPECT_TRUE(Frame()) << step.at;
        EXPECT_EQ(page->IsApplying(), step.applying) << step.at;
    }
    EXPECT_FALSE(FoldersFile().exists());
    const std::string log = TakeLog();
    EXPECT_NE(log.find("Resource search did not end in time"), std::string::npos) << log;
    // Lets the held search run to its end before a new one is started.
    release = true;

    // A later APPLY that ends in time writes and closes.
    DiscoverResourcesThread::SetClockOfNewDiscoveries(nullptr);
    // The waits of the second APPLY need time that passes by itself, so the fixed clock is
    // replaced by the real one.
    page->clock = [] { return static_cast<juce::int64>(juce::Time::getMillisecondCounterHiRes()); };
    EXPECT_TRUE(ApplyAndWait());
    EXPECT_TRUE(FoldersFile().existsAsFile());
    sounds.deleteRecursively();
}
