#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <string>

// A device type for the audio-input tests: one input device of a given name
// and channel count whose device hands its callback a known sine (period 32
// samples, the given amplitude) on one input channel and zeros on the others,
// only for the channels it was opened with (packed, as JUCE's devices do).
// Blocks are delivered when the test calls Deliver, on the test's thread.
class SineInputDeviceType : public juce::AudioIODeviceType
{
public:
    SineInputDeviceType(const juce::String& typeName, const juce::String& deviceName, int channels, int sineChannel,
                        float amplitude);

    void scanForDevices() override {}
    juce::StringArray getDeviceNames(bool wantInputNames) const override;
    int getDefaultDeviceIndex(bool) const override { return 0; }
    int getIndexOfDevice(juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice(const juce::String& outputDeviceName,
                                      const juce::String& inputDeviceName) override;

    // The sine's sample i (of the running stream).
    static float Sine(float amplitude, int64_t i);

    // Hands numSamples of the stream to the callback of the started device of
    // that name; false when no such device is started.
    static bool Deliver(const juce::String& deviceName, int numSamples);
    // How often a device of these types was listed or made off the message
    // thread.
    static int OffMessageThreadCalls();
    // The input channel set the started device of that name was opened with.
    static juce::BigInteger OpenedChannels(const juce::String& deviceName);

private:
    juce::String deviceName;
    int channels;
    int sineChannel;
    float amplitude;
};
