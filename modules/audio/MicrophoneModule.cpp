/*
 * Carries one channel of a separate input device into the rack's audio through a FIFO, and draws
 * the panel that picks the device and channel. Opening a device publishes its index and channel
 * count in atomics and flags the channel reel, which the next paint refreshes. From then on the
 * device callback pushes samples and ProcessAudioFrame pops, scales and meters them at the
 * engine's own pace. The two sides share only the FIFO and atomics, so neither waits for the
 * other.
 */
#include "modules/audio/MicrophoneModule.h"

#include "core/CanvasColor.h"
#include "core/Texture.h"
#include "framework/MessageThreadCall.h"
#include "framework/ModuleAPI.h"
#include "framework/ModuleKinds.h"
#include "framework/RenderLoop.h"
#include "framework/SlotMachineSelectorView.h"

#include <algorithm>
#include <cmath>

MicrophoneModule::MicrophoneModule(ModuleAPI& moduleApi) : OndrelModule(moduleApi, kModuleKindAudio)
{
    modulations[kGain].SetValue(0.5);
    // Entry 0 also when no message loop is left to list the devices. On the
    // message thread: at once there, else the caller waits for it.
    deviceNames.emplace_back(kNoDevice);
    waitForExecutionOnMainThread([this] { ListAudioDevices(); });
}

MicrophoneModule::~MicrophoneModule()
{
    // Members are destroyed in reverse order of declaration, so the FIFO would go before the
    // device. Closing here ends the callbacks that push into it.
    if (input.device != nullptr)
        input.device->close();
    input = {};
}

void MicrophoneModule::ListAudioDevices()
{
    for (std::string& name : AudioInputDevices::ListInputNames())
        deviceNames.push_back(std::move(name));
}

void MicrophoneModule::SetAudioInputDevice(const std::string& name)
{
    // The name can be captured by reference because this call returns only after the lambda has
    // run.
    waitForExecutionOnMainThread([this, &name] { OpenDevice(name); });
}

void MicrophoneModule::OpenDevice(const std::string& name)
{
    // Reset first, so that choosing no device, or one that cannot be created, leaves both at 0.
    // The channel index is kept, and may lie beyond the next device's channels.
    channelCount.store(0);
    openDeviceIndex.store(0);
    // The old device goes first: the same hardware may be chosen again.
    if (input.device != nullptr)
        input.device->close();
    input = {};
    if (name != kNoDevice)
        input = AudioInputDevices::CreateInputDevice(name);
    if (input.device != nullptr)
    {
        const int channels = input.device->getInputChannelNames().size();
        channelCount.store(channels);
        int rate = 0, frames = 0;
        // The device is asked for the rate and block size that the API reports, since nothing
        // between the callback and the block resamples.
        api.GetSampleRate(rate, frames);
        // Every input channel is active, so the callback is handed them all
        // and the channel reel can pick any of them without reopening.
        juce::BigInteger inputs;
        inputs.setRange(0, channels, true);
        const juce::String error = input.device->open(inputs, {}, rate, frames);
        // JUCE returns an empty string when opening succeeded; only then do callbacks begin.
        if (error.isEmpty())
            input.device->start(this);
        const auto found = std::find(deviceNames.begin(), deviceNames.end(), name);
        if (found != deviceNames.end())
            openDeviceIndex.store(static_cast<int>(found - deviceNames.begin()));
    }
    // Set last, so a paint that sees the flag also sees the new channel count. It is set without a
    // device too, which lets the reel drop the old channels.
    channelReelStale.store(true);
}

void MicrophoneModule::audioDeviceIOCallbackWithContext(const float* const* inputChannelData, int numInputChannels,
                                                        float* const*, int, int numSamples,
                                                        const juce::AudioIODeviceCallbackContext&)
{
    // Read once, so the index that is checked is the one used even if the reel changes it
    // meanwhile. An index the device does not have queues nothing.
    const int channel = channelIndex.load(std::memory_order_relaxed);
    if (numSamples <= 0 || inputChannelData == nullptr || channel < 0 || channel >= numInputChannels)
        return;
    if (const float* samples = inputChannelData[channel])
        fifo.Push(samples, numSamples);
}

bool MicrophoneModule::IsBypassed()
{
    return modulations[kSwitch].Value() < 0.5;
}

OndrelFrame* MicrophoneModule::ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame)
{
    SignalBlock::MonoArea* mono = block.AsMono();
    if (mono == nullptr)
        return frame;
    // Silence and a zero meter come before the early returns below, so a switched-off module or an
    // empty FIFO leaves exactly that. A short pop likewise leaves zeros after its samples.
    std::fill(std::begin(mono->samples), std::end(mono->samples), 0.0f);
    meterLevel.store(0.0f);
    if (modulations[kSwitch].Value() < 0.5)
        return frame;

    // Everything queued is taken; of a burst longer than the block only its
    // newest samples are kept, each scaled once.
    const int n = std::clamp(static_cast<int>(mono->count), 0, SignalBlock::kMaxFrames);
    // With 700 samples queued and a block of 256, 444 go to the spill buffer and the newest 256
    // are played. This keeps the delay from growing when the device runs ahead of the engine.
    const int older = fifo.GetNumReady() - n;
    if (older > 0)
        fifo.Pop(spill, std::min(older, kFifoCapacity));
    const int got = fifo.Pop(mono->samples, n);
    // Also keeps the division by the sample count below from seeing zero.
    if (got <= 0)
        return frame;

    // Clamped before squaring, because a negative value would otherwise come out as a positive
    // gain: -0.5 would give 1.
    const float value = static_cast<float>(std::clamp(modulations[kGain].Value(), 0.0, 1.0));
    const float gain = value * value * 4.0f;
    float sum = 0.0f;
    for (int i = 0; i < got; ++i)
    {
        mono->samples[i] *= gain;
        sum += mono->samples[i] * mono->samples[i];
    }
    const float rms = std::sqrt(sum / static_cast<float>(got));
    // Maps -60..0 dB to 0..1: an RMS of 0.1 is -20 dB and gives about 0.67. Levels above 0 dB
    // exceed 1.
    meterLevel.store((GainToDB(rms, -60.0f) + 60.0f) / 60.0f);
    return frame;
}

void MicrophoneModule::DrawParameter(int i, Texture* texture, bool selected)
{
    if (texture == nullptr)
        return;
    // Nothing is drawn here for the two reels; PaintBody hands their textures to the selectors.
    if (i == kGain)
        texture->DrawKnob(static_cast<float>(std::clamp(modulations[kGain].Value(), 0.0, 1.0)), 0, false, GetStyle(),
                          "GAIN", "");
    else if (i == kHiddenButton)
        texture->DrawSwitch(' ', false, selected, GetStyle());
    else if (i != kDeviceReel && i != kChannelReel)
        OndrelModule::DrawParameter(i, texture, selected);
}

void MicrophoneModule::PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop)
{
    OndrelModule::PaintBody(panel, mouse, loop);
    // The exchange reads and clears the flag in one step, so a device opened during this paint
    // raises it again for the next one.
    if (channelReelStale.exchange(false))
        channelSelector.initialised = false;

    const Canvas2::Style& style = GetStyle();
    if (parameterTextures[kDeviceReel] != nullptr)
        deviceSelector.DrawSelector(api, api.LayoutRect(panel, 0.0f, 0.12f, 1.0f, 0.11f, 0.0f),
                                    *parameterTextures[kDeviceReel], mouse, style, -1);
    if (parameterTextures[kChannelReel] != nullptr)
        channelSelector.DrawSelector(api, api.LayoutRect(panel, 0.0f, 0.24f, 1.0f, 0.11f, 0.0f),
                                     *parameterTextures[kChannelReel], mouse, style, -1);

    const Sprite area = api.LayoutRect(panel, 0.05f, 0.0f, 0.9f, 1.0f, 0.0f);
    const Sprite knob = api.LayoutRect(area, 0.0f, 0.37f, 1.0f, 0.28f, 1.0f);
    api.Knob(knob, kGain, modulations[kGain], mouse);
    if (parameterTextures[kGain] != nullptr)
        api.DrawSprite(knob, parameterTextures[kGain], 0.0f, GetMeterLevel());

    const Sprite switchCell = api.LayoutRect(area, 0.0f, 0.705f, 1.0f, 0.29f, 0.0f);
    DrawSwitch(switchCell, parameterTextures[kSwitch], kSwitch, ' ', mouse);
    api.RegisterWidget(PluginHostID(0), kSwitch, switchCell);

    if (listViewRequested && loop != nullptr)
        loop->OpenView(new SlotMachineSelectorView(api, *this, deviceSelector, false));
    // Cleared even without a render loop, so a click made then is dropped, not kept for a later
    // paint.
    listViewRequested = false;
}

float MicrophoneModule::AudioDeviceSelector::Meter(const Sprite& parent, const MouseState& mouse)
{
    const int count = static_cast<int>(module.deviceNames.size());
    // The seen count starts at 0 and the list has at least its first entry, so the first hover
    // always triggers this. The list is fixed after construction, so later hovers do not.
    if (mouse.Over(parent) && count != seenNameCount)
    {
        seenNameCount = count;
        initialised = false;
    }
    return SlotMachineSelector::Meter(parent, mouse);
}

int MicrophoneModule::AudioDeviceSelector::GetNumItems()
{
    return static_cast<int>(module.deviceNames.size());
}

std::string MicrophoneModule::AudioDeviceSelector::GetItemName(int i)
{
    return i >= 0 && i < GetNumItems() ? module.deviceNames[static_cast<size_t>(i)] : std::string();
}

bool MicrophoneModule::AudioDeviceSelector::OnClicked()
{
    // The click only leaves a request, because opening the view needs the render loop that
    // PaintBody receives.
    module.listViewRequested = true;
    return true;
}

void MicrophoneModule::AudioDeviceSelector::DoAction(int i)
{
    // Passing a reference into the list is sound while another thread opens the device, as the
    // list no longer changes after construction.
    if (i >= 0 && i < GetNumItems())
        module.SetAudioInputDevice(module.deviceNames[static_cast<size_t>(i)]);
}

int MicrophoneModule::AudioDeviceSelector::SelectedIndex()
{
    return module.GetOpenDeviceIndex();
}

int MicrophoneModule::ChannelSelector::GetNumItems()
{
    return module.GetChannelCount();
}

std::string MicrophoneModule::ChannelSelector::GetItemName(int i)
{
    return "Channel " + std::to_string(i + 1);
}

void MicrophoneModule::ChannelSelector::DoAction(int i)
{
    // Stored without a range check; the device callback compares it with the channels it is given.
    module.SetChannelIndex(i);
}

int MicrophoneModule::ChannelSelector::SelectedIndex()
{
    return module.GetChannelIndex();
}
