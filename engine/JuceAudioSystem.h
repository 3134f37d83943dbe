#pragma once

#include "engine/AudioSystemManager.h"

#include <juce_audio_devices/juce_audio_devices.h>

// AudioSystemManager on the standalone holder's juce::AudioDeviceManager (not
// owned: it outlives this object). The device type is the one current when
// this object is made. Message thread only.
class JuceAudioSystem : public AudioSystemManager
{
public:
    explicit JuceAudioSystem(juce::AudioDeviceManager& manager);
    ~JuceAudioSystem() override;

    void RestartDevice() override;
    juce::String GetDeviceTypeName() override;
    void GetDeviceNames(bool inputs, juce::StringArray& names) override;
    juce::String GetCurrentDeviceName(bool input) override;
    juce::BigInteger GetActiveInputChannels() override;
    juce::BigInteger GetActiveOutputChannels() override;
    juce::StringArray GetInputChannelNames() override;
    juce::StringArray GetOutputChannelNames() override;
    int32_t GetSampleRate() override;
    int32_t GetBufferSize() override;
    juce::String SetDeviceNames(const juce::String& inputName, const juce::String& outputName) override;
    juce::String SetInputChannel(int32_t channel) override;
    juce::String SetOutputChannelPair(int32_t first) override;
    juce::String SetSampleRateAndBufferSize(int32_t rate, int32_t size) override;
    juce::String SetBufferSize(int32_t size) override;
    juce::String ApplySetup(const juce::String& inputName, int32_t inputMask, const juce::String& outputName,
                            int32_t outputMask, int32_t bufferSize) override;
    int32_t ReservedQuery() override { return 0; }
    void ReservedAction() override {}
    bool HasControlPanel() override;
    juce::String ShowControlPanel() override;

    static constexpr double kDefaultSampleRate = 44100.0;
    static constexpr int kDefaultBufferSize = 256;

private:
    // Sets the setup as the chosen one; the manager's error text.
    juce::String Apply(const juce::AudioDeviceManager::AudioDeviceSetup& setup);

    juce::AudioDeviceManager& manager;
    juce::AudioIODeviceType* deviceType = nullptr;

    JUCE_DECLARE_NON_COPYABLE(JuceAudioSystem)
};
