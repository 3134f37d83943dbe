#pragma once

#include "core/juce/LockFreeFifo.h"
#include "framework/OndrelModule.h"
#include "framework/SlotMachineSelector.h"
#include "modules/audio/AudioInputDevices.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <string>
#include <vector>

// The rack module "Microphone": one channel of a second audio input device of
// the computer, independent of the device or host that feeds the engine, put
// into the rack in place of the rack audio at its position. A GAIN knob, a
// level meter and an on/off switch; two reels choose the device and the
// channel. No device is opened until the user picks one, and the device and
// channel are not kept in the patch (the knob and the switch are, by the
// base's parameter block).
//
// Parameters: 0 the switch (below 0.5 the module is bypassed and outputs
// silence), 1 "GAIN" (gain = value squared x 4: 0.5 is unity, 1.0 is x4).
//
// Threads:
// - Message thread: listing and opening devices (SetAudioInputDevice runs
//   there, and a caller on another thread waits for it).
// - Device thread: the device callback only pushes the chosen channel into
//   the 1024-sample lock-free FIFO; samples that do not fit are dropped.
// - Audio thread: ProcessAudioFrame drains the FIFO into the block (no lock,
//   no allocation).
// - Render thread: the panel and its reels (choosing a device blocks the
//   render thread until the message thread has opened it; the message thread
//   never waits for the module's lock).
class MicrophoneModule : public OndrelModule, public juce::AudioIODeviceCallback
{
public:
    static constexpr int kSwitch = 0;
    static constexpr int kGain = 1;
    static constexpr int kDeviceReel = 2;
    static constexpr int kChannelReel = 3;
    static constexpr int kHiddenButton = 7;
    static constexpr int kFifoCapacity = 1024;
    static constexpr const char* kNoDevice = "Select Audio Device";

    // Device reel: every input device; a click opens the full list.
    class AudioDeviceSelector : public OndrelModule::SlotMachineSelector
    {
    public:
        explicit AudioDeviceSelector(MicrophoneModule& owner) : module(owner) {}
        // Also notices a new device-name count while the pointer is over the
        // reel: the reel then re-reads the open device at its next paint.
        float Meter(const Sprite& parent, const MouseState& mouse) override;
        int GetNumItems() override;
        std::string GetItemName(int i) override;
        bool OnClicked() override;
        void DoAction(int i) override;
        int SelectedIndex() override;

        int seenNameCount = 0;

    private:
        MicrophoneModule& module;
    };

    // Channel reel: "Channel 1" .. of the open device; choosing one takes
    // effect in the next device callback.
    class ChannelSelector : public OndrelModule::SlotMachineSelector
    {
    public:
        explicit ChannelSelector(MicrophoneModule& owner) : module(owner) {}
        int GetNumItems() override;
        std::string GetItemName(int i) override;
        void DoAction(int i) override;
        int SelectedIndex() override;

    private:
        MicrophoneModule& module;
    };

    explicit MicrophoneModule(ModuleAPI& api);
    // Stops and closes the open device before the FIFO goes.
    ~MicrophoneModule() override;

    void PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop) override;
    void DrawParameter(int i, Texture* texture, bool selected) override;
    bool IsBypassed() override;
    OndrelFrame* ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame) override;

    void audioDeviceIOCallbackWithContext(const float* const* inputChannelData, int numInputChannels,
                                          float* const* outputChannelData, int numOutputChannels, int numSamples,
                                          const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart(juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}

    // Opens the named input device ("Select Audio Device" closes the device)
    // with every input channel active and starts it, on the message thread;
    // a caller elsewhere waits until it has run. A device that cannot be
    // made or opened leaves the module silent.
    void SetAudioInputDevice(const std::string& name);

    // "Select Audio Device", then every input device name (fixed at
    // construction).
    const std::vector<std::string>& GetDeviceNames() const { return deviceNames; }
    // The open device's index in GetDeviceNames; 0 without a device.
    int GetOpenDeviceIndex() const { return openDeviceIndex.load(); }
    int GetChannelCount() const { return channelCount.load(); }
    int GetChannelIndex() const { return channelIndex.load(); }
    void SetChannelIndex(int i) { channelIndex.store(i); }
    // (dB of the last block's level + 60) / 60, 0 for silence.
    float GetMeterLevel() const { return meterLevel.load(); }
    // The open device, or null (message thread).
    juce::AudioIODevice* GetDevice() const { return input.device.get(); }

    AudioDeviceSelector deviceSelector{*this};
    ChannelSelector channelSelector{*this};

private:
    void ListAudioDevices();
    void OpenDevice(const std::string& name);

    std::vector<std::string> deviceNames;
    AudioInputDevices::InputDevice input; // message thread
    std::atomic<int> openDeviceIndex{0};
    std::atomic<int> channelCount{0};
    std::atomic<int> channelIndex{0};
    std::atomic<float> meterLevel{0.0f};
    std::atomic<bool> channelReelStale{false}; // set by the message thread, read by the paint
    bool listViewRequested = false;            // render thread
    LockFreeFifo<float, kFifoCapacity + 1> fifo;
    float spill[kFifoCapacity] = {}; // audio thread: older samples of a burst
};
