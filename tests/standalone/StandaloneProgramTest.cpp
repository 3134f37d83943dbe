// The built standalone program as a child process, started the ways a new
// user starts it: without an X display (with and without a stored window
// position) and with each command-line mode. Every run gets a fresh HOME.
#include "engine/StandaloneShellApp.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace
{
struct ProgramRun
{
    int status = -1; // exit status; -1 when it did not end by itself
    juce::String out;
    juce::String err;
};

// Runs the program with arguments, HOME and XDG_CONFIG_HOME in home and, when
// display is false, without DISPLAY. Standard output and error go to files
// of their own; a run that takes longer than 30 s is killed.
ProgramRun RunProgram(const juce::StringArray& arguments, const juce::File& home, bool display)
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry)
    {
        const juce::String text(*entry);
        if (text.startsWith("HOME=") || text.startsWith("XDG_CONFIG_HOME=") || text.startsWith("TONVIK_TEST_") ||
            (!display && text.startsWith("DISPLAY=")))
            continue;
        environment.push_back(*entry);
    }
    environment.push_back("HOME=" + home.getFullPathName().toStdString());
    environment.push_back("XDG_CONFIG_HOME=" + home.getChildFile(".config").getFullPathName().toStdString());

    std::vector<std::string> argumentTexts{TONVIK_STANDALONE_PROGRAM};
    for (const juce::String& argument : arguments)
        argumentTexts.push_back(argument.toStdString());

    std::vector<char*> argv, envp;
    for (std::string& text : argumentTexts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    for (std::string& text : environment)
        envp.push_back(text.data());
    envp.push_back(nullptr);

    const juce::File outFile = home.getChildFile("stdout.txt");
    const juce::File errFile = home.getChildFile("stderr.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);

    ProgramRun run;
    if (spawned != 0)
        return run;
    int waitStatus = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (waitpid(pid, &waitStatus, WNOHANG) == 0)
    {
        if (std::chrono::steady_clock::now() > end)
        {
            kill(pid, SIGKILL);
            waitpid(pid, &waitStatus, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (WIFEXITED(waitStatus))
        run.status = WEXITSTATUS(waitStatus);
    run.out = outFile.loadFileAsString();
    run.err = errFile.loadFileAsString();
    return run;
}

struct TempFolder
{
    TempFolder() : folder(juce::File::createTempFile("tonvik program")) { folder.createDirectory(); }
    ~TempFolder() { folder.deleteRecursively(); }
    juce::File folder;
};

const char* kNoDisplayStart = "Tonvik 3 cannot start: its window needs an X display and none could be opened";
} // namespace

TEST(StandaloneProgram, StartWithoutDisplaySaysSoOnceLogsItAndFails)
{
    struct Case
    {
        const char* name;
        bool savedPosition;
    } cases[] = {{"fresh start", false}, {"window position stored", true}};

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempFolder home;
        const juce::File data = home.folder.getChildFile(".config/Corvane");
        const juce::File settings = data.getChildFile("Tonvik 3.settings");
        juce::String settingsBefore;
        if (c.savedPosition)
        {
            juce::PropertiesFile file(StandaloneShellApp::MakeSettingsOptions(data.getFullPathName()));
            file.setValue("windowX", 300);
            file.setValue("windowY", 200);
            ASSERT_TRUE(file.save());
            settingsBefore = settings.loadFileAsString();
        }

        const ProgramRun run = RunProgram({}, home.folder, false);
        EXPECT_EQ(run.status, 1);
        // One line on the standard error, naming the way to run headless.
        const juce::StringArray errLines = juce::StringArray::fromLines(run.err.trimEnd());
        ASSERT_EQ(errLines.size(), 1) << run.err;
        EXPECT_TRUE(errLines[0].startsWith(kNoDisplayStart)) << run.err;
        EXPECT_TRUE(errLines[0].contains("xvfb-run -a \"")) << run.err;
        EXPECT_EQ(run.out, "");

        const juce::String log = data.getChildFile("Tonvik Log Standalone.txt").loadFileAsString();
        EXPECT_TRUE(log.contains(juce::String("Error: ") + kNoDisplayStart)) << log;
        EXPECT_FALSE(log.contains("Crash:")) << log;
        // Nothing was set up that would store settings.
        EXPECT_EQ(settings.loadFileAsString(), settingsBefore);
    }
}

TEST(StandaloneProgram, CommandLineModesEndWithTheirStatus)
{
    TempFolder scratch;
    const juce::File pluginsFolder = scratch.folder.getChildFile("my plugins");
    ASSERT_TRUE(pluginsFolder.createDirectory());
    const juce::String missing = scratch.folder.getChildFile("no such folder").getFullPathName();

    struct Case
    {
        juce::StringArray arguments;
        int status;
        juce::StringArray outLines; // each must be a whole line of the output
        bool leavesPlugins;         // a "Plugins" folder made beforehand still exists
        bool completes;             // "Scan complete!" is printed
    } cases[] = {
        {{"scan", missing}, 1, {"Folder not found: " + missing}, true, false},
        {{"scan", "/nonexistent"}, 1, {"Folder not found: /nonexistent"}, true, false},
        {{"scan", pluginsFolder.getFullPathName()},
         0,
         {"Scanning Folder: " + pluginsFolder.getFullPathName(), "Screening Format: VST", "Screening Format: VST3",
          "Attempting to open and validate these plugins...", "Scan complete!"},
         true,
         true},
        {{"clean"}, 0, {"Cleaned all plugins. Please scan now."}, false, false},
        {{"--help"}, 0, {"Tonvik 3, command line usage:", "   clean", "   scan [\"custom folder\"]"}, true, false},
    };

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.arguments.joinIntoString(" ").toStdString());
        TempFolder home;
        const juce::File data = home.folder.getChildFile(".config/Corvane");
        ASSERT_TRUE(data.getChildFile("Plugins/VST3_Thing.txt").create());

        // The command line works without a display as well.
        for (const bool display : {true, false})
        {
            if (!display && !c.leavesPlugins)
            {
                ASSERT_TRUE(data.getChildFile("Plugins/VST3_Thing.txt").create());
            }
            const ProgramRun run = RunProgram(c.arguments, home.folder, display);
            EXPECT_EQ(run.status, c.status) << run.out << run.err;
            const juce::StringArray lines = juce::StringArray::fromLines(run.out);
            for (const juce::String& line : c.outLines)
                EXPECT_TRUE(lines.contains(line)) << run.out;
            EXPECT_EQ(run.out.contains("Scan complete!"), c.completes) << run.out;
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(data.getChildFile("Plugins").exists(), c.leavesPlugins);
            // A command-line run opens no window and stores no settings.
            EXPECT_FALSE(data.getChildFile("Tonvik 3.settings").exists());
        }
    }
}
