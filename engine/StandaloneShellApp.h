#pragma once

#include "engine/StandaloneShellWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The standalone program's application: the settings file "Tonvik 3.settings"
// in the user data folder, the command-line mode (scan, clean or usage, then
// quit with status 0, or 1 when the scan or clean could not run) and the main
// window, which needs an X display.
//
// Two environment variables serve automated runs: TONVIK_TEST_AUDIO_DEVICE
// (any value) plays on the silent test device instead of the sound card, and
// TONVIK_TEST_CLOSE_AFTER_MS closes the window after that many milliseconds
// through the close button's path, printing the number of audio callbacks
// the processor received.
class StandaloneShellApp : public juce::JUCEApplication
{
public:
    StandaloneShellApp();
    ~StandaloneShellApp() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise(const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;

    StandaloneShellWindow* GetMainWindow() const { return mainWindow.get(); }
    juce::ApplicationProperties& GetProperties() { return appProperties; }

    // The settings file's options for the given user data folder.
    static juce::PropertiesFile::Options MakeSettingsOptions(const juce::String& folder);

    // Whether the desktop has a primary display to place the window on. With
    // none (no X server reachable) the program prints MakeNoDisplayMessage
    // for its own path on the standard error, logs it and quits with status
    // 1 without building the processor.
    static bool HasDisplay();
    static juce::String MakeNoDisplayMessage(const juce::String& program);

private:
    void CreateWindow();

    juce::ApplicationProperties appProperties;
    std::unique_ptr<StandaloneShellWindow> mainWindow;
    std::unique_ptr<juce::Timer> testCloseTimer;
};
