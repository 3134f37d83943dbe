/*
 * Runs the standalone program from start to quit. A start either handles a plug-in scan command
 * and quits, stops with an error when there is no display, or builds the main window. The settings
 * file ties one run to the next: a normal quit stores the processor's state there, and the next
 * start clears it again once the window is built. Quitting may take several passes, since open
 * modal dialogs are dismissed first.
 */
#include "engine/StandaloneShellApp.h"

#include "app/CommandLineScan.h"
#include "app/ControllerLogFile.h"
#include "core/juce/UserDataDirectory.h"
#include "engine/Tvk2AudioProcessor.h"
#include "io/RunPluginScan.h"

#include <iostream>

namespace
{
// A one-shot timer: it stops itself before running the action, so the action runs once per start.
class CallbackTimer : public juce::Timer
{
public:
    explicit CallbackTimer(std::function<void()> function) : action(std::move(function)) {}
    void timerCallback() override
    {
        stopTimer();
        action();
    }

private:
    std::function<void()> action;
};
} // namespace

juce::PropertiesFile::Options StandaloneShellApp::MakeSettingsOptions(const juce::String& folder)
{
    juce::PropertiesFile::Options options;
    options.applicationName = JucePlugin_Name;
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
    options.folderName = folder;
    return options;
}

StandaloneShellApp::StandaloneShellApp()
{
    appProperties.setStorageParameters(MakeSettingsOptions(juce::String::fromUTF8(GetUserDataDirectory("").c_str())));
}

StandaloneShellApp::~StandaloneShellApp() = default;

const juce::String StandaloneShellApp::getApplicationName()
{
    return JucePlugin_Name;
}

const juce::String StandaloneShellApp::getApplicationVersion()
{
    return JucePlugin_VersionString;
}

bool StandaloneShellApp::HasDisplay()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

juce::String StandaloneShellApp::MakeNoDisplayMessage(const juce::String& program)
{
    return juce::String(JucePlugin_Name) +
           " cannot start: its window needs an X display and none could be opened (is DISPLAY set?). "
           "To run it without a screen, start it through xvfb-run: xvfb-run -a \"" +
           program + "\"";
}

void StandaloneShellApp::initialise(const juce::String& commandLine)
{
    const juce::StringArray parameters =
        commandLine.isNotEmpty() ? getCommandLineParameterArray() : juce::StringArray();
    int exitStatus = 0;
    // True means the command line was handled. No window exists yet, so the quit request has no
    // plug-in state to save.
    if (!parameters.isEmpty() && ScanPluginsFromCommandLine(parameters, RunPluginScan, std::cout, exitStatus))
    {
        setApplicationReturnValue(exitStatus);
        systemRequestedQuit();
        return;
    }

    if (!HasDisplay())
    {
        // Without a display the window could neither be placed nor shown:
        // say so once and stop before the processor and the audio device are
        // set up.
        const juce::String message =
            MakeNoDisplayMessage(juce::File::getSpecialLocation(juce::File::currentExecutableFile).getFullPathName());
        std::cerr << message << std::endl;
        juce::FileLogger log(GetControllerLogFile(Tvk2AudioProcessor::ProductNameOf(JucePlugin_Name),
                                                  juce::AudioProcessor::wrapperType_Standalone),
                             getApplicationName() + ", version " + getApplicationVersion(),
                             TonvikInterface::kMaxInitialLogBytes);
        log.logMessage("Error: " + message);
        setApplicationReturnValue(1);
        quit();
        return;
    }

    CreateWindow();
    mainWindow->setVisible(true);

    // An unset variable or text that is not a number gives 0, which leaves the timer off.
    const int closeAfter = juce::SystemStats::getEnvironmentVariable("TONVIK_TEST_CLOSE_AFTER_MS", "0").getIntValue();
    if (closeAfter > 0)
    {
        testCloseTimer = std::make_unique<CallbackTimer>([this] {
            // The window may already have been closed by the time the timer fires.
            if (mainWindow == nullptr)
                return;
            std::cout << "Audio callbacks: " << mainWindow->GetPluginHolder()->GetCallbackCount() << std::endl;
            mainWindow->closeButtonPressed();
        });
        testCloseTimer->startTimer(closeAfter);
    }
}

// The holder's constructor restores the processor from filterState, so that key must not be
// cleared before the window and its holder are built.
void StandaloneShellApp::CreateWindow()
{
    const bool testDevice = juce::SystemStats::getEnvironmentVariable("TONVIK_TEST_AUDIO_DEVICE", {}).isNotEmpty();
    auto* settings = appProperties.getUserSettings();
    mainWindow = std::make_unique<StandaloneShellWindow>(
        StandaloneShellWindow::MakeTitle(getApplicationName(), getApplicationVersion()),
        juce::LookAndFeel::getDefaultLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId), settings,
        testDevice);

    // The stored state is only valid between a normal quit and the next
    // start: a program that ends without quitting starts the next time clean.
    settings->setValue("filterState", juce::String());
    // Written to disk at once, because a crash would never reach the save in shutdown.
    settings->saveIfNeeded();
}

void StandaloneShellApp::shutdown()
{
    // The timer goes first because its action uses the window. The settings are saved last because
    // the holder's destructor still stores the audio setup in them.
    testCloseTimer.reset();
    mainWindow.reset();
    appProperties.saveIfNeeded();
}

// Saves the plug-in state while the window still exists. If modal components had to be cancelled,
// it tries again after 100 ms, giving them time to close; each pass saves the state anew.
void StandaloneShellApp::systemRequestedQuit()
{
    if (mainWindow != nullptr)
        mainWindow->GetPluginHolder()->SavePluginState();

    if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
    {
        juce::Timer::callAfterDelay(100, [] {
            // Looks the application up again instead of capturing this, since it may be gone when
            // the delay ends.
            if (auto* app = juce::JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
        });
        return;
    }
    quit();
}
