#include "engine/StandaloneShellApp.h"

#include "app/CommandLineScan.h"
#include "core/juce/UserDataDirectory.h"

#include <iostream>

namespace
{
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

void StandaloneShellApp::initialise(const juce::String& commandLine)
{
    const juce::StringArray parameters =
        commandLine.isNotEmpty() ? getCommandLineParameterArray() : juce::StringArray();
    if (!parameters.isEmpty() && ScanPluginsFromCommandLine(parameters, RunPluginScanWithoutScanner, std::cout))
    {
        systemRequestedQuit();
        return;
    }

    CreateWindow();
    mainWindow->setVisible(true);

    const int closeAfter = juce::SystemStats::getEnvironmentVariable("TONVIK_TEST_CLOSE_AFTER_MS", "0").getIntValue();
    if (closeAfter > 0)
    {
        testCloseTimer = std::make_unique<CallbackTimer>([this] {
            if (mainWindow == nullptr)
                return;
            std::cout << "Audio callbacks: " << mainWindow->GetPluginHolder()->GetCallbackCount() << std::endl;
            mainWindow->closeButtonPressed();
        });
        testCloseTimer->startTimer(closeAfter);
    }
}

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
    settings->saveIfNeeded();
}

void StandaloneShellApp::shutdown()
{
    testCloseTimer.reset();
    mainWindow.reset();
    appProperties.saveIfNeeded();
}

void StandaloneShellApp::systemRequestedQuit()
{
    if (mainWindow != nullptr)
        mainWindow->GetPluginHolder()->SavePluginState();

    if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
    {
        juce::Timer::callAfterDelay(100, [] {
            if (auto* app = juce::JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
        });
        return;
    }
    quit();
}
