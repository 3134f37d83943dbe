#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

// The audio-device service of the standalone program: the application's own
// pages choose the device, its channels and its buffer size through it. The
// plug-ins have none (the host owns the device there). Errors come back as
// text; an empty text means success. All operations run on the message thread.
class AudioSystemManager
{
public:
    virtual ~AudioSystemManager() = default;

    // Closes the audio device and opens the last one again.
    virtual void RestartDevice() = 0;
    // The name of the device type in use; "" without one.
    virtual juce::String GetDeviceTypeName() = 0;
    // Clears names, then fills it with the input (true) or output (false)
    // device names of the current device type.
    virtual void GetDeviceNames(bool inputs, juce::StringArray& names) = 0;
    // The name of the open device as an input (true) or output (false)
    // device; "" without a device.
    virtual juce::String GetCurrentDeviceName(bool input) = 0;
    virtual juce::BigInteger GetActiveInputChannels() = 0;
    virtual juce::BigInteger GetActiveOutputChannels() = 0;
    virtual juce::StringArray GetInputChannelNames() = 0;
    virtual juce::StringArray GetOutputChannelNames() = 0;
    // The device's rate rounded to whole hertz; 0 without a device.
    virtual int32_t GetSampleRate() = 0;
    // The device's buffer size in frames; 0 without a device.
    virtual int32_t GetBufferSize() = 0;
    // Chooses the input and output devices by name, at 44,100 Hz and 256
    // frames with the devices' default channels.
    virtual juce::String SetDeviceNames(const juce::String& inputName, const juce::String& outputName) = 0;
    // Exactly this one input channel.
    virtual juce::String SetInputChannel(int32_t channel) = 0;
    // Exactly the output channels first and first + 1.
    virtual juce::String SetOutputChannelPair(int32_t first) = 0;
    // The rate and, when size > 0, the buffer size.
    virtual juce::String SetSampleRateAndBufferSize(int32_t rate, int32_t size) = 0;
    virtual juce::String SetBufferSize(int32_t size) = 0;
    // A whole setup: devices by name, channels as bit masks (bit i is channel
    // i), 44,100 Hz and the given buffer size.
    virtual juce::String ApplySetup(const juce::String& inputName, int32_t inputMask, const juce::String& outputName,
                                    int32_t outputMask, int32_t bufferSize) = 0;
    // Two operations kept for the interface's order; nothing calls them.
    virtual int32_t ReservedQuery() = 0;
    virtual void ReservedAction() = 0;
    // Whether the device has its own control panel; false without a device.
    virtual bool HasControlPanel() = 0;
    // Shows the device's own control panel and returns when it closes.
    virtual juce::String ShowControlPanel() = 0;
};
