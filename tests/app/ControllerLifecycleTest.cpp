#include "ControllerTestSupport.h"

#include "engine/ExternalAudioSystem.h"
#include "engine/OndrelEngine.h"
#include "engine/OndrelPlayer.h"
#include "framework/MotherModuleAPI.h"
#include "tests/support/AllocationCounter.h"

#include <csignal>
#include <cstdio>

using namespace apptest;

using ControllerLifecycle = ControllerTest;

// Start-up and tear-down follow the system's order, as the log records it:
// log file, engine, settings and timer; then preferences, engine, audio
// system and the controller itself, in the reverse order.
TEST_F(ControllerLifecycle, StartUpAndTearDownRunInOrder)
{
    juce::File log;
    {
        auto controller = MakeController(juce::AudioProcessor::wrapperType_Standalone);
        log = controller->GetLogFile();

        OndrelEngine* engine = controller->GetEngine();
        ASSERT_NE(engine, nullptr);
        EXPECT_TRUE(engine->GetObservers().contains(controller.get()));
        EXPECT_EQ(controller->OndrelEngineObserver::GetEngine(), engine);
        EXPECT_EQ(engine->GetPlatform().GetObservers().count(controller.get()), 1u);
        ASSERT_NE(controller->GetAudioSystem(), nullptr);
        EXPECT_EQ(engine->GetAudioSystem(), controller->GetAudioSystem());
        // One player, made with the module host services, holds the rack.
        ASSERT_EQ(engine->players.size(), 1u);
        OndrelPlayer* player = controller->GetPlayer();
        ASSERT_NE(player, nullptr);
        EXPECT_EQ(player, engine->players.front().get());
        EXPECT_EQ(player->GetModuleAPI(), controller->GetModuleHost());
        EXPECT_EQ(controller->GetModuleHost()->GetPlayer(), player);
        EXPECT_EQ(controller->GetSlot(0), nullptr);
        EXPECT_EQ(controller->GetSlot(1), nullptr); // an empty rack
        EXPECT_EQ(controller->GetSlot(100), nullptr);
        EXPECT_TRUE(controller->isTimerRunning());
        EXPECT_EQ(controller->getTimerInterval(), 200);
        EXPECT_EQ(TonvikInterface::GetLiveController(), controller.get());
        EXPECT_EQ(TonvikInterface::GetProductName(), "Tonvik");
        EXPECT_TRUE(DataFolder().getChildFile("Patches/Tonvik").isDirectory());
        EXPECT_TRUE(DataFolder().getChildFile("Skins").isDirectory());
        EXPECT_FALSE(PreferencesFolder().getChildFile("tonvik 3.txt").exists());
    }
    EXPECT_EQ(TonvikInterface::GetLiveController(), nullptr);
    // The preferences were written on the way down.
    EXPECT_TRUE(PreferencesFolder().getChildFile("tonvik 3.txt").existsAsFile());

    const juce::StringArray lines = LogLines(log);
    const char* order[] = {
        "Tonvik 3.0.54 -  64-bit",        // welcome line of the file logger
        "Log file: ",                     //
        "Tonvik 3.0.54",                  //
        "Initializing platform",          // the engine, built with the controller's logger
        "Ondrel Engine is ready",         //
        "User Directory: ",               //
        "Setup Ondrel Engine",            //
        "Stopping Ondrel Engine",         // tear-down
        "Destroying Ondrel Engine",       //
        "Shutting down ONDREL Engine...", // the engine's own shut-down, still observed
        "Engine stopped",                 //
        "Destroying Plugin Managers",     // the player goes with the engine
        "Destroying audio system",        //
        "Destroying interface",           //
    };
    int at = 0;
    for (const char* step : order)
    {
        const int found = FindLine(lines, step, at);
        ASSERT_GE(found, 0) << "missing or out of order: " << step << "\n" << lines.joinIntoString("\n");
        at = found + 1;
    }
    EXPECT_EQ(lines[FindLine(lines, "Log file: ")], "Log file: " + log.getFullPathName());
    EXPECT_EQ(lines[FindLine(lines, "User Directory: ")], "User Directory: " + DataFolder().getFullPathName());
}

TEST_F(ControllerLifecycle, LogFileIsNamedAfterProductAndWrapper)
{
    const struct
    {
        juce::AudioProcessor::WrapperType wrapper;
        const char* name;
    } cases[] = {
        {juce::AudioProcessor::wrapperType_Standalone, "Tonvik Log Standalone.txt"},
        {juce::AudioProcessor::wrapperType_VST3, "Tonvik Log VST3.txt"},
        {juce::AudioProcessor::wrapperType_VST, "Tonvik Log VST.txt"},
    };
    for (const auto& c : cases)
    {
        {
            auto controller = MakeController(c.wrapper);
            EXPECT_EQ(controller->GetLogFile(), DataFolder().getChildFile(c.name));
        }
        const juce::StringArray lines = LogLines(DataFolder().getChildFile(c.name));
        // The welcome line holds two blanks where the empty extra text stands.
        EXPECT_GE(lines.indexOf("Tonvik 3.0.54 -  64-bit"), 0) << c.name;
    }
    auto withExtra =
        std::make_unique<TonvikInterface>("Arvane", "3.0.54", juce::AudioProcessor::wrapperType_VST3, "beta");
    const juce::File log = withExtra->GetLogFile();
    withExtra.reset();
    EXPECT_GE(LogLines(log).indexOf("Arvane 3.0.54 - beta 64-bit"), 0);
}

TEST_F(ControllerLifecycle, ExistingLogIsCutToItsLast128KilobytesAtStart)
{
    const juce::File log = DataFolder().getChildFile("Tonvik Log VST3.txt");
    std::string old;
    int n = 0;
    char line[32];
    while (old.size() < 300 * 1024)
    {
        std::snprintf(line, sizeof(line), "earlier line %06d\n", n++);
        old += line;
    }
    ASSERT_TRUE(log.replaceWithData(old.data(), old.size()));

    auto controller = MakeController(juce::AudioProcessor::wrapperType_VST3);
    const std::string text = log.loadFileAsString().toStdString();
    // The logger's banner (a line of stars, then the welcome line) follows
    // what was kept of the old file.
    const size_t banner = text.find("**********");
    ASSERT_NE(banner, std::string::npos);
    ASSERT_NE(text.find("Tonvik 3.0.54 -  64-bit", banner), std::string::npos);
    const std::string kept = text.substr(0, banner);
    EXPECT_LE(kept.size(), 128u * 1024u);
    EXPECT_GT(kept.size(), 100u * 1024u);
    // What is kept is the end of the old file.
    EXPECT_EQ(kept.find("earlier line 000000"), std::string::npos);
    std::snprintf(line, sizeof(line), "earlier line %06d\n", n - 1);
    EXPECT_NE(kept.find(line), std::string::npos);
    controller.reset();
}

TEST(ControllerVariant, FoundFromTheExactProductName)
{
    const struct
    {
        const char* name;
        int variant;
    } cases[] = {{"Tonvik", 10}, {"Brisola", 10}, {"Arvane", 30}, {"Tonvik 3", 0},
                 {"tonvik", 0},  {"", 0},         {"Dunmor", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(TonvikInterface::ProductVariantOf(c.name), c.variant) << c.name;
}

TEST_F(ControllerLifecycle, EngineMessagesAreLoggedWithTheirLevelPrefix)
{
    auto controller = MakeController();
    const juce::File log = controller->GetLogFile();
    const struct
    {
        int level;
        const char* line;
    } cases[] = {{1, "Warning: m1"}, {2, "Error: m2"}, {3, "Notification: m3"}, {4, "Comment: m4"}, {0, "m0"},
                 {7, "m7"},          {-1, "m-1"}};
    for (const auto& c : cases)
        controller->GetEngine()->BroadcastMessage(c.level, "m" + juce::String(c.level));
    const juce::StringArray lines = LogLines(log);
    for (const auto& c : cases)
        EXPECT_GE(lines.indexOf(c.line), 0) << c.line;
}

TEST_F(ControllerLifecycle, MissingPreferencesFolderIsLoggedAndDefaultsKept)
{
    // A file where the folder should be: the folder cannot be made.
    ASSERT_TRUE(PreferencesFolder().replaceWithText("not a folder"));
    auto controller = MakeController();
    const juce::File log = controller->GetLogFile();
    EXPECT_GE(LogLines(log).indexOf("Error! No Preferences Folder"), 0);
    EXPECT_FLOAT_EQ(controller->GetTrackingSettings().gate, 0.14f);
    EXPECT_EQ(controller->GetEditorWidth(), 0);
    EXPECT_TRUE(controller->isTimerRunning());
    controller.reset();
    // Saving on the way down failed and said so; the file stays as it was.
    EXPECT_GE(FindLine(LogLines(log), "Could not write file: "), 0);
    EXPECT_EQ(PreferencesFolder().loadFileAsString(), "not a folder");
}

// The crash handler writes to the log and JUCE ends the process; in the
// plug-ins the host's own handlers are left alone. The handler allocates
// nothing (a crash inside the allocator would otherwise hang the process):
// an allocation in it ends the child with the trap's status instead.
TEST(ControllerCrashHandler, StandaloneLogsTheCrashAndEnds)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ClearDataFolder();
    const juce::File log = DataFolder().getChildFile("Tonvik Log Standalone.txt");
    EXPECT_EXIT(
        {
            auto controller = MakeController(juce::AudioProcessor::wrapperType_Standalone);
            tonvik::test::ScopedAllocationTrap trap;
            std::raise(SIGSEGV);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    const juce::StringArray lines = LogLines(log);
    const int crash = lines.indexOf("Crash:");
    ASSERT_GE(crash, 0) << lines.joinIntoString("\n");
    ASSERT_GT(lines.size(), crash + 1); // the back-trace follows, one frame a line
    EXPECT_TRUE(lines[crash + 1].contains("[0x")) << lines[crash + 1];
}

TEST(ControllerCrashHandler, PluginsLeaveTheHostsHandlersAlone)
{
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer puts its own SIGSEGV handler in place at start-up (the
    // host's handler here), so the default one this test expects is gone.
    GTEST_SKIP() << "AddressSanitizer installs its own SIGSEGV handler";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto controller = MakeController(juce::AudioProcessor::wrapperType_VST3);
            struct sigaction current = {};
            sigaction(SIGSEGV, nullptr, &current);
            std::_Exit(current.sa_handler == SIG_DFL ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
