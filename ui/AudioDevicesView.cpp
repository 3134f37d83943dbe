/*
 * Draws the audio settings page and hands its device work to the message thread. The constructor
 * creates the textures and requests the device state; after that each _Draw takes up finished
 * answers, draws the selectors and handles the buttons. Selectors hold the user's choices until
 * GetSetup gathers them for an apply. In the standalone program the first APPLY click saves the
 * preferences and swaps the button for the feedback check, whose click posts the setup. Results
 * return through the mutex-guarded DeviceLink, and _Draw returns false when the page is to close.
 */
#include "ui/AudioDevicesView.h"

#include "app/TonvikInterface.h"
#include "core/DrawList.h"
#include "core/Texture.h"
#include "engine/AudioSystemManager.h"
#include "engine/JuceAudioSystem.h"
#include "framework/ModuleAPI.h"
#include "framework/MotherModuleAPI.h"
#include "framework/RenderLoop.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <mutex>

namespace
{
constexpr int kDeviceRows = 3;

bool OnMessageThread()
{
    // Asks for the manager without creating one, so the question has no side effect; with no
    // manager the answer is false.
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    return manager != nullptr && manager->isThisTheMessageThread();
}

bool Clicked(const MouseState& mouse, const Sprite& rect)
{
    return mouse.Over(rect) && mouse.mute == 0 && mouse.clicked > 0;
}
} // namespace

// What the page and its posted calls share. The calls run on the message
// thread and hold the mutex while they work; the page only tries it, so it
// takes an answer in the first frame that finds the link free.
struct AudioDevicesView::DeviceLink
{
    explicit DeviceLink(DeviceSource devices) : source(std::move(devices)) {}

    // Calling an empty std::function throws, so an unset source counts as no device.
    AudioSystemManager* Devices() { return source ? source() : nullptr; }

    const DeviceSource source;
    std::atomic<bool> closed{false}; // the page is gone: pending calls do nothing
    std::mutex mutex;
    // This field and the ones below are read and written only with the mutex held.
    bool stateReady = false;
    AudioDeviceChoices::DeviceState state;
    bool applyAnswered = false;
    // A missing device and a successful apply both leave applyError empty; this flag tells them
    // apart.
    bool applyHadDevice = false;
    std::string applyError;
};

// Selectors ----------------------------------------------------------------------

AudioDevicesView::DeviceSelector::DeviceSelector()
{
    numVisibleItems = kDeviceRows;
}

std::string AudioDevicesView::DeviceSelector::GetItemName(int i)
{
    // Before the device state arrives the list is empty, so every index gives "?".
    return i >= 0 && i < GetNumItems() ? options[static_cast<size_t>(i)] : std::string("?");
}

void AudioDevicesView::DeviceSelector::DoAction(int i)
{
    if (i >= 0 && i < GetNumItems())
        chosenName = options[static_cast<size_t>(i)];
}

int AudioDevicesView::DeviceSelector::SelectedIndex()
{
    // An empty name would match the empty first option and give 0; with no open device the answer
    // has to be -1.
    return currentName.empty() ? -1 : AudioDeviceChoices::IndexOf(options, currentName);
}

AudioDevicesView::InputChannelSelector::InputChannelSelector()
{
    numVisibleItems = kDeviceRows;
}

AudioDevicesView::BufferSizeSelector::BufferSizeSelector()
{
    numVisibleItems = kDeviceRows;
}

// The pointers are kept, not the characters, so the strings must outlive the selector. The derived
// selectors pass literals.
AudioDevicesView::SettingSelector::SettingSelector(TonvikInterface& owner, const char* settingKey, const char* off,
                                                   const char* on, const char* offName, const char* onName)
    : controller(owner), key(settingKey), offValue(off), onValue(on), offText(offName), onText(onName)
{
    numVisibleItems = 1;
}

std::string AudioDevicesView::SettingSelector::GetItemName(int i)
{
    if (i == 0)
        return offText;
    if (i == 1)
        return onText;
    return "?";
}

void AudioDevicesView::SettingSelector::DoAction(int i)
{
    controller.SetSetting(key, i == 1 ? onValue : offValue);
}

int AudioDevicesView::SettingSelector::SelectedIndex()
{
    // Any stored value other than onValue shows as option 0, including one that neither option
    // would write.
    return controller.GetSetting(key) == onValue ? 1 : 0;
}

AudioDevicesView::ThreadingSelector::ThreadingSelector(TonvikInterface& owner)
    : SettingSelector(owner, "threading", "automatic", "force multithreading", "Automatic threading (recommended)",
                      "Force Multithreading")
{
}

AudioDevicesView::ForceHexSelector::ForceHexSelector(TonvikInterface& owner)
    : SettingSelector(owner, "forcehex", "", "enabled", "Ask DAW to give it 1 input channel (recommended)",
                      "Ask DAW to give it 8 input channels")
{
}

// Page -----------------------------------------------------------------------------

AudioDevicesView::AudioDevicesView(RenderLoop* renderLoop, TonvikInterface& owningController, DeviceSource devices)
    : View(*owningController.GetModuleHost(), 1), owner(renderLoop), controller(owningController),
      threading(owningController), forceHex(owningController)
{
    if (!devices)
        devices = [&owningController]() -> AudioSystemManager* { return owningController.GetStandaloneAudioSystem(); };
    link = std::make_shared<DeviceLink>(std::move(devices));
    standalone = api->GetHostInfo().hostKind == kHostStandalone;

    const Canvas2::Style& style = api->GetStyle();
    backdrop = api->CreateTexture(kTextureDrawn);
    if (backdrop != nullptr)
        backdrop->GetLayer(0)->ColourRect(0.0f, 0.0f, 1.0f, 1.0f, 0.0f, Color(0xD0000000));
    applyButton = api->CreateButton("APPLY");
    // These two buttons stay null in a plug-in. That holds because its first APPLY click closes
    // the page before applyCount can rise, and MORE OPTIONS is drawn in the standalone program
    // only.
    if (standalone)
    {
        feedbackButton = api->CreateButton("");
        if (feedbackButton != nullptr)
        {
            DrawList& layer = *feedbackButton->GetLayer(0);
            layer.SetColour(ColorGrey(style.knobTextColor));
            layer.Text(kFeedbackText, 0.0f, 0.1f, 1.0f, 0.8f, 4, 1);
        }
        moreOptionsButton = api->CreateButton("MORE OPTIONS");
    }
    info = api->CreateTexture(kTextureDrawn);
    // Must follow the creation of info: with a null texture ShowInfo would only store the text and
    // draw nothing.
    ShowInfo(standalone ? kStandaloneInfo : kPluginInfo, 3);
    for (Texture*& texture : selectorTextures)
        texture = api->CreateTexture(kTextureDrawn);

    if (!standalone)
        return;
    // On the message thread the service can be asked directly, so the choices are there before the
    // first frame. A posted call would wait until this thread returned to its message loop.
    if (OnMessageThread())
    {
        TakeDeviceState(AudioDeviceChoices::ReadDeviceState(link->Devices()));
        return;
    }
    // The lambda holds its own shared_ptr and not the page, because the page may be destroyed
    // before the call runs.
    juce::MessageManager::callAsync([shared = link] {
        const std::lock_guard<std::mutex> hold(shared->mutex);
        if (shared->closed.load())
            return;
        shared->state = AudioDeviceChoices::ReadDeviceState(shared->Devices());
        shared->stateReady = true;
    });
}

AudioDevicesView::~AudioDevicesView()
{
    // Set without taking the mutex, since a running call may hold it for as long as the device
    // takes. A call already past its check carries on and writes into the link, which its own
    // shared_ptr keeps alive.
    link->closed.store(true);
}

void AudioDevicesView::TakeDeviceState(const AudioDeviceChoices::DeviceState& state)
{
    // Set even when no service was available, so APPLY becomes usable in that case too.
    stateTaken = true;
    inputDevice.options = state.inputOptions;
    // The chosen name starts as the open device, so an apply with the reels untouched asks for the
    // same device again.
    inputDevice.currentName = inputDevice.chosenName = state.currentInput;
    outputDevice.options = state.outputOptions;
    outputDevice.currentName = outputDevice.chosenName = state.currentOutput;
    // Without a service the channel and buffer choices keep their values: unless picked, channel 1
    // and -1, which GetSetup turns into 128 frames.
    if (state.available)
    {
        // A pick the user made while the state was on its way stays.
        if (!inputChannel.picked)
            inputChannel.chosen = AudioDeviceChoices::ChannelConfigurationForInputs(state.activeInputs);
        if (!bufferSize.picked)
            bufferSize.chosen = AudioDeviceChoices::BufferSizeIndex(state.bufferSize);
    }
    // The reels start again from the new choices.
    for (const SelectorIndex index : {kInputDevice, kOutputDevice, kInputChannel, kBufferSize})
    {
        // The two setting selectors are left out of this loop because they read the controller's
        // settings, not the device state.
        GetSelector(index).initialised = false;
        if (selectorTextures[index] != nullptr)
            selectorTextures[index]->Clear();
    }
}

OndrelModule::SlotMachineSelector& AudioDevicesView::GetSelector(SelectorIndex index)
{
    switch (index)
    {
        case kInputDevice: return inputDevice;
        case kOutputDevice: return outputDevice;
        case kInputChannel: return inputChannel;
        case kBufferSize: return bufferSize;
        case kThreading: return threading;
        // Also catches kSelectors, which is a count and not a selector.
        default: return forceHex;
    }
}

AudioDevicesView::Setup AudioDevicesView::GetSetup() const
{
    // Indices become device values here: channel choice 17 gives mask 3 and buffer choice 2 gives
    // 256 frames.
    Setup setup;
    setup.inputName = inputDevice.chosenName;
    setup.inputMask = AudioDeviceChoices::ChannelConfigurationMask(inputChannel.chosen);
    setup.outputName = outputDevice.chosenName;
    setup.outputMask = AudioDeviceChoices::kOutputMask;
    setup.bufferSize = AudioDeviceChoices::BufferSizeFrames(bufferSize.chosen);
    return setup;
}

bool AudioDevicesView::IsApplyPending() const
{
    return applyPending;
}

void AudioDevicesView::ShowInfo(const std::string& text, int lines)
{
    // Stored before the null check, so GetInfoText is right even without a texture.
    infoText = text;
    if (info == nullptr)
        return;
    info->Clear();
    if (!text.empty())
        info->DrawText(text, Texture::Rect{0.0f, 0.0f, 1.0f, 1.0f}, 0.5f, lines, 1);
}

void AudioDevicesView::StartApply()
{
    // The setup is copied into the call, so the message thread never reads the selectors and
    // turning a reel after the click does not change what is applied.
    const Setup setup = GetSetup();
    // callAsync returns false when the message could not be posted; the page then does not wait
    // for an answer and the check can be clicked again.
    applyPending = juce::MessageManager::callAsync([shared = link, setup] {
        const std::lock_guard<std::mutex> hold(shared->mutex);
        if (shared->closed.load())
            return;
        AudioSystemManager* devices = shared->Devices();
        shared->applyHadDevice = devices != nullptr;
        // The link is reused for every apply, so an earlier error must not remain when there is no
        // device to overwrite it.
        shared->applyError.clear();
        // toStdString gave the names as UTF-8, so fromUTF8 is needed to get names with non-ASCII
        // characters back unchanged.
        if (devices != nullptr)
            shared->applyError =
                devices
                    ->ApplySetup(juce::String::fromUTF8(setup.inputName.c_str()), setup.inputMask,
                                 juce::String::fromUTF8(setup.outputName.c_str()), setup.outputMask, setup.bufferSize)
                    .toStdString();
        shared->applyAnswered = true;
    });
}

void AudioDevicesView::TakeAnswers()
{
    // The message thread holds the mutex during the whole device call. Waiting here would freeze
    // drawing for that time, so a busy link is simply tried again next frame.
    std::unique_lock<std::mutex> hold(link->mutex, std::try_to_lock);
    if (!hold.owns_lock())
        return;
    // stateReady is never reset; stateTaken is what keeps the state from being taken up again each
    // frame and overwriting the user's choices.
    if (link->stateReady && !stateTaken)
        TakeDeviceState(link->state);
    if (!link->applyAnswered)
        return;
    // Each answer is consumed once. The pending flag falls before the device check below, so the
    // button works again whatever the result.
    link->applyAnswered = false;
    applyPending = false;
    if (!link->applyHadDevice)
        return; // without a device the check does nothing
    if (link->applyError.empty())
    {
        ShowInfo(std::string(), 2);
        // With the clock at 5000 the page closes in the first frame at or after 6000. A non-zero
        // value also blocks further applies in DrawButtons.
        closeAtMs = clock() + kCloseDelayMs;
    }
    else
    {
        // closeAtMs stays 0 after an error, so the user can change the choices and click the check
        // again.
        ShowInfo(link->applyError, 2);
    }
}

double AudioDevicesView::SystemMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

AudioDevicesView::Layout AudioDevicesView::LayoutFor(const Sprite& area)
{
    Layout layout;
    // All parts are placed in one square fitted into the area, so their proportions hold for any
    // window shape. The button spans 0.4 to 0.6 of its width, which leaves 0.1 before MORE OPTIONS
    // at 0.7.
    const Sprite square = area.FitAspect(1.0f);
    const Sprite selectorArea(square, 0.0f, 0.3f, 1.0f, 0.3f);
    const Sprite top = selectorArea.TopPart(0.45f);
    const Sprite bottom = selectorArea.BottomPart(0.45f);
    const Sprite band = selectorArea.RowSpan(1.1f, 0.25f);
    layout.selectors[kInputDevice] = top.LeftPart(0.45f);
    layout.selectors[kOutputDevice] = top.RightPart(0.45f);
    layout.selectors[kInputChannel] = bottom.LeftPart(0.45f);
    layout.selectors[kBufferSize] = bottom.RightPart(0.45f);
    layout.selectors[kForceHex] = band.LeftPart(0.45f);
    layout.selectors[kThreading] = band.RightPart(0.45f);
    layout.button = Sprite(square, 0.4f, 0.8f, 0.2f, 0.1f);
    layout.moreOptions = Sprite(square, 0.7f, 0.8f, 0.2f, 0.1f);
    layout.info = Sprite(square, 0.05f, 0.1f, 0.9f, 0.12f);
    return layout;
}

bool AudioDevicesView::_Draw(const Sprite& area, MouseState& mouse, const KeyState&)
{
    // Comes first so that a new device state or error text is already shown in this frame.
    TakeAnswers();
    if (closeAtMs > 0.0 && clock() >= closeAtMs)
        return false;

    api->AddCircle(0.5f, 0.1f, 0.5f, 0.5f);
    SetColour(Color(0xFF508820));
    api->DrawSprite(area, backdrop, 0.0f, 0.0f);

    const Layout layout = LayoutFor(area);
    const Canvas2::Style& style = api->GetStyle();
    for (int i = 0; i < kSelectors; ++i)
    {
        const auto index = static_cast<SelectorIndex>(i);
        // In a plug-in the host owns the audio device, so only the two settings are drawn. The
        // texture check is needed because DrawSelector is given a reference.
        const bool deviceChoice = index != kThreading && index != kForceHex;
        if ((deviceChoice && !standalone) || selectorTextures[i] == nullptr)
            continue;
        GetSelector(index).DrawSelector(*api, layout.selectors[i], *selectorTextures[i], mouse, style, -1);
    }

    if (!DrawButtons(layout, mouse))
        return false;

    api->DrawSprite(layout.info, info, 0.0f, 0.0f);
    return true;
}

bool AudioDevicesView::DrawButtons(const Layout& layout, MouseState& mouse)
{
    const float hover = mouse.Over(layout.button) ? 1.0f : 0.0f;
    // Before the device state has arrived the standalone program's setup
    // holds no devices: APPLY and the check wait for it.
    const bool ready = !standalone || stateTaken;
    // applyCount never returns to 0, so the check stays in place once shown. The else keeps the
    // click that saves the preferences from also starting an apply in the same frame.
    if (applyCount == 0)
    {
        api->DrawSprite(layout.button, applyButton, 0.0f, hover);
        if (ready && Clicked(mouse, layout.button))
        {
            // Saved before the builds part ways: a plug-in is done after this and closes, while
            // the standalone program goes on to the feedback check.
            controller.SavePreferences();
            if (!standalone)
                return false;
            ++applyCount;
        }
    }
    else
    {
        api->DrawSprite(layout.button, feedbackButton, 0.0f, hover);
        // One apply at a time; none once the page is closing.
        if (ready && Clicked(mouse, layout.button) && !applyPending && closeAtMs == 0.0)
            StartApply();
    }

    // Unlike APPLY this does not wait for the device state, so the settings dialog can be reached
    // even if that state never arrives.
    if (standalone)
    {
        api->DrawSprite(layout.moreOptions, moreOptionsButton, 0.0f, mouse.Over(layout.moreOptions) ? 1.0f : 0.0f);
        if (Clicked(mouse, layout.moreOptions))
        {
            if (owner != nullptr)
                owner->OpenAudioSettings();
            // The page closes even without a render loop to open the dialog; reel choices not yet
            // applied are dropped with it.
            return false;
        }
    }
    return true;
}
