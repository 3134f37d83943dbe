#pragma once

#include "engine/StandaloneDeviceHost.h"
#include "engine/StandaloneShellHolder.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The standalone program's main window: the native title bar, the processor's
// editor as content (with a bar that warns while the input is muted), an
// options menu and the window position kept in the settings ("windowX",
// "windowY").
class StandaloneShellWindow : public juce::DocumentWindow, public StandaloneDeviceHost, private juce::Button::Listener
{
public:
    // settings: not owned, outlives the window.
    StandaloneShellWindow(const juce::String& title, juce::Colour background, juce::PropertiesFile* settings,
                          bool useTestDevice);
    ~StandaloneShellWindow() override;

    StandaloneShellHolder* GetPluginHolder() const { return holder.get(); }
    juce::AudioDeviceManager* GetStandaloneDeviceManager() override;
    bool ShowAudioSettingsDialog() override;

    // The close button: the state is stored, then the application quits.
    void closeButtonPressed() override;
    void resized() override;

    // The options menu ("Audio Device Settings...", save, load, reset).
    void ShowOptionsMenu();

    // The window title for a product name and version.
    static juce::String MakeTitle(const juce::String& productName, const juce::String& version);

private:
    class MainContentComponent;

    void buttonClicked(juce::Button*) override;
    void HandleMenuResult(int result);
    void PlaceWindow();

    juce::PropertiesFile* settings;
    juce::TextButton optionsButton{"Options"};
    std::unique_ptr<StandaloneShellHolder> holder;

    JUCE_DECLARE_NON_COPYABLE(StandaloneShellWindow)
};
