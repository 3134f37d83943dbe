#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

// A device type for machines without a sound card (test runs, headless
// servers): one combined input/output device whose thread calls the audio
// callback in real time with silent input and discards the output. The
// standalone program offers it when TONVIK_TEST_AUDIO_DEVICE is set in the
// environment; the tests use it directly.
class SilentAudioDeviceType : public juce::AudioIODeviceType
{
public:
    static constexpr const char* kTypeName = "Silent Test";
    static constexpr const char* kDeviceName = "Silent Test Device";

    // The device offers these rates (the first is its default) and this many
    // input and output channels.
    explicit SilentAudioDeviceType(juce::Array<double> rates = {44100.0, 48000.0}, int inputChannels = 8,
                                   int outputChannels = 8);

    void scanForDevices() override {}
    juce::StringArray getDeviceNames(bool wantInputNames) const override;
    int getDefaultDeviceIndex(bool forInput) const override { return 0; }
    int getIndexOfDevice(juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return false; }
    juce::AudioIODevice* createDevice(const juce::String& outputDeviceName,
                                      const juce::String& inputDeviceName) override;

private:
    juce::Array<double> rates;
    int inputs;
    int outputs;
};
