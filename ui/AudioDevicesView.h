#pragma once

#include "framework/SlotMachineSelector.h"
#include "framework/View.h"
#include "ui/AudioDeviceChoices.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class AudioSystemManager;
class RenderLoop;
class Texture;
class TonvikInterface;

// The audio settings page. In the standalone program it chooses the input
// and output device, the input channel configuration and the device buffer
// size, and applies them to the program's audio device; in every build it
// sets the two processing preferences "threading" and "forcehex" (written
// into the controller's settings at once, saved to the preferences file by
// APPLY). The standalone program asks for a second click ("CHECK FEEDBACK
// LOOPS...") before it touches the device; the plug-ins close on APPLY and
// say that the host must load the plug-in again.
//
// The device service lives on the message thread. The page reads it once
// (at once when made on the message thread, else through a posted call
// whose answer a later frame takes up) and applies a setup through a posted
// call too: the render thread never waits for the message thread, which may
// itself be waiting for the render thread. In the standalone program APPLY
// and the check do nothing until the device state has been taken up (the
// channel and buffer picks made before it stay). An apply's error text shows
// in the info text; a successful apply closes the page one second later.
//
// Threads: made, drawn and destroyed on the render thread (or, in tests, on
// the message thread); the posted calls share only the page's DeviceLink,
// which outlives the page while a call is pending.
class AudioDevicesView : public View
{
public:
    // Where the page finds the device service, asked on the message thread;
    // null when there is none.
    using DeviceSource = std::function<AudioSystemManager*()>;

    // owner: the render loop that shows the page (the device dialog and the
    // views it opens); devices: the controller's standalone audio system
    // unless given.
    AudioDevicesView(RenderLoop* owner, TonvikInterface& controller, DeviceSource devices = {});
    ~AudioDevicesView() override;

    bool _Draw(const Sprite& area, MouseState& mouse, const KeyState& keys) override;

    // The device selectors: an empty first option, then the device names;
    // they show the open device and remember the name the user settles on.
    class DeviceSelector : public OndrelModule::SlotMachineSelector
    {
    public:
        DeviceSelector();
        int GetNumItems() override { return static_cast<int>(options.size()); }
        std::string GetItemName(int i) override;
        // Option i becomes the chosen name; an index past the list is ignored.
        void DoAction(int i) override;
        // The open device's place in the list; -1 when it is not there.
        int SelectedIndex() override;

        std::vector<std::string> options;
        std::string currentName;
        std::string chosenName;
    };
    using InputDeviceSelector = DeviceSelector;
    using OutputDeviceSelector = DeviceSelector;
    class InputChannelSelector : public OndrelModule::SlotMachineSelector
    {
    public:
        InputChannelSelector();
        int GetNumItems() override { return AudioDeviceChoices::kChannelConfigurations; }
        std::string GetItemName(int i) override { return AudioDeviceChoices::ChannelConfigurationText(i); }
        void DoAction(int i) override
        {
            chosen = i;
            picked = true;
        }
        int SelectedIndex() override { return chosen; }
        int chosen = 1;
        bool picked = false; // the device state arriving later keeps the pick
    };
    class BufferSizeSelector : public OndrelModule::SlotMachineSelector
    {
    public:
        BufferSizeSelector();
        int GetNumItems() override { return AudioDeviceChoices::kBufferSizes; }
        std::string GetItemName(int i) override { return AudioDeviceChoices::BufferSizeText(i); }
        void DoAction(int i) override
        {
            chosen = i;
            picked = true;
        }
        int SelectedIndex() override { return chosen; }
        int chosen = -1;
        bool picked = false; // the device state arriving later keeps the pick
    };
    // A one-row choice between two values of a controller setting, written
    // as soon as the reel settles (under the settings map's own lock).
    class SettingSelector : public OndrelModule::SlotMachineSelector
    {
    public:
        // Option 0 stores offValue, option 1 onValue; any other index "?".
        SettingSelector(TonvikInterface& controller, const char* key, const char* offValue, const char* onValue,
                        const char* offText, const char* onText);
        std::string GetItemName(int i) override;
        void DoAction(int i) override;
        // 1 while the setting holds onValue, else 0.
        int SelectedIndex() override;

    private:
        TonvikInterface& controller;
        const char* const key;
        const char* const offValue;
        const char* const onValue;
        const char* const offText;
        const char* const onText;
    };
    // "threading": "automatic" or "force multithreading".
    class ThreadingSelector : public SettingSelector
    {
    public:
        explicit ThreadingSelector(TonvikInterface& controller);
    };
    // "forcehex": "" or "enabled".
    class ForceHexSelector : public SettingSelector
    {
    public:
        explicit ForceHexSelector(TonvikInterface& controller);
    };

    enum SelectorIndex
    {
        kInputDevice,
        kOutputDevice,
        kInputChannel,
        kBufferSize,
        kThreading,
        kForceHex,
        kSelectors
    };

    // Where the parts sit inside the page's area.
    struct Layout
    {
        Sprite selectors[kSelectors];
        Sprite button;      // APPLY, then the feedback check
        Sprite moreOptions; // standalone program only
        Sprite info;
    };
    static Layout LayoutFor(const Sprite& area);

    bool IsStandalone() const { return standalone; }
    int GetApplyCount() const { return applyCount; }
    // True from the feedback click until the device's answer was taken up.
    bool IsApplyPending() const;
    // The text the info texture shows.
    const std::string& GetInfoText() const { return infoText; }
    // The setup the next feedback click applies.
    struct Setup
    {
        std::string inputName;
        int32_t inputMask = 0;
        std::string outputName;
        int32_t outputMask = AudioDeviceChoices::kOutputMask;
        int32_t bufferSize = 128;
    };
    Setup GetSetup() const;

    OndrelModule::SlotMachineSelector& GetSelector(SelectorIndex index);
    Texture* GetSelectorTexture(SelectorIndex index) const { return selectorTextures[index]; }
    Texture* GetApplyButton() const { return applyButton; }
    Texture* GetFeedbackButton() const { return feedbackButton; }
    Texture* GetMoreOptionsButton() const { return moreOptionsButton; }
    Texture* GetInfoTexture() const { return info; }
    Texture* GetBackdrop() const { return backdrop; }

    static constexpr const char* kFeedbackText = "CHECK FEEDBACK LOOPS. TURN DOWN SPEAKERS. OK?";
    static constexpr const char* kStandaloneInfo = "Use the same physical interface for input and output! Use this "
                                                   "interface exclusively for TONVIK. Otherwise you may get latency.";
    static constexpr const char* kPluginInfo =
        "Changes only take effect after the plugin has been reloaded by the DAW.";
    // How long the page stays after a successful apply.
    static constexpr double kCloseDelayMs = 1000.0;

    using Clock = double (*)(); // milliseconds
    // JUCE's high-resolution millisecond counter.
    static double SystemMs();
    // What the close delay is measured by (tests give their own).
    Clock clock = &SystemMs;

private:
    struct DeviceLink;

    void TakeDeviceState(const AudioDeviceChoices::DeviceState& state);
    // The posted answers, taken up when the link is free (never waited for).
    void TakeAnswers();
    void ShowInfo(const std::string& text, int lines);
    void StartApply();
    bool DrawButtons(const Layout& layout, MouseState& mouse);

    RenderLoop* owner; // not owned
    TonvikInterface& controller;
    bool standalone = false;
    Texture* backdrop = nullptr;
    Texture* applyButton = nullptr;
    Texture* feedbackButton = nullptr;
    Texture* moreOptionsButton = nullptr;
    Texture* info = nullptr;
    int applyCount = 0;

    InputDeviceSelector inputDevice;
    OutputDeviceSelector outputDevice;
    InputChannelSelector inputChannel;
    BufferSizeSelector bufferSize;
    ThreadingSelector threading;
    ForceHexSelector forceHex;
    Texture* selectorTextures[kSelectors] = {};

    std::shared_ptr<DeviceLink> link;
    bool stateTaken = false;
    bool applyPending = false;
    double closeAtMs = 0.0; // 0: not closing
    std::string infoText;
};
