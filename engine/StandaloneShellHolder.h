#pragma once

#include "engine/CallbackMaxSizeEnforcer.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <atomic>
#include <memory>

// Owns the standalone program's processor, its audio device manager and the
// player that feeds the processor from the device. The device callback goes
// through the size enforcer, then this holder (which substitutes silence for
// the input while it is muted), then the processor player.
//
// Settings keys: "filterState" (the processor state, Base64), "audioSetup"
// (the device manager's state as XML), "lastStateFile" (the last state file
// chosen in the options menu).
class StandaloneShellHolder : public juce::AudioIODeviceCallback, private juce::Value::Listener
{
public:
    // settings: not owned, outlives the holder. useTestDevice: the device
    // manager offers only the silent test device instead of the system's
    // device types.
    StandaloneShellHolder(juce::PropertiesFile* settings, bool useTestDevice);
    ~StandaloneShellHolder() override;

    juce::AudioProcessor* GetProcessor() const { return processor.get(); }
    juce::AudioDeviceManager& GetDeviceManager() { return deviceManager; }
    juce::Value& GetMuteInputValue() { return shouldMuteInput; }
    bool GetProcessorHasPotentialFeedbackLoop() const { return processorHasPotentialFeedbackLoop; }
    // Device callbacks delivered to the processor player so far.
    int64_t GetCallbackCount() const { return callbackCount.load(); }

    void StartPlaying();
    void StopPlaying();

    // Stores the processor's state in "filterState" (Base64).
    void SavePluginState();
    // Gives the processor the state stored in "filterState" when it decodes
    // to a non-empty block.
    void ReloadPluginState();

    // Replaces the processor by a freshly made one with its built-in state.
    void ResetToDefaultState();
    // File choosers of the options menu.
    void AskUserToSaveState();
    void AskUserToLoadState();

    // The non-blocking "Audio Device Settings" dialog.
    void ShowAudioSettingsDialog();
    // The dialog's content, made for the current processor and device
    // manager (also used by the tests).
    std::unique_ptr<juce::Component> MakeSettingsComponent();

    // Called before the processor is deleted and after a new one was made
    // (the window rebuilds its content around them).
    std::function<void()> onProcessorDeleting;
    std::function<void()> onProcessorCreated;

    void audioDeviceIOCallbackWithContext(const float* const* inputData, int numInputs, float* const* outputData,
                                          int numOutputs, int numSamples,
                                          const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart(juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;

    // The log line for a start with no audio device open: the device types
    // and devices tried, and the device manager's error (or that there was
    // nothing to open).
    static juce::String DescribeNoDevice(juce::AudioDeviceManager& manager, const juce::String& error);

private:
    class DeviceManager;

    void CreatePlugin();
    void DeletePlugin();
    int GetNumInputChannels() const;
    int GetNumOutputChannels() const;
    void SetupAudioDevices(bool enableInput);
    void ShutDownAudioDevices();
    void SaveAudioDeviceState();
    juce::File GetLastFile() const;
    void SetLastFile(const juce::File& file);
    void valueChanged(juce::Value& value) override;

    juce::PropertiesFile* settings;
    std::unique_ptr<juce::AudioProcessor> processor;
    std::unique_ptr<juce::AudioDeviceManager> deviceManagerOwner;
    juce::AudioDeviceManager& deviceManager;
    juce::AudioProcessorPlayer player;
    juce::Value shouldMuteInput;
    std::atomic<bool> muteInput{false};
    juce::AudioBuffer<float> emptyBuffer;
    CallbackMaxSizeEnforcer maxSizeEnforcer{*this};
    bool processorHasPotentialFeedbackLoop = true;
    std::atomic<int64_t> callbackCount{0};
    std::unique_ptr<juce::FileChooser> stateFileChooser;

    JUCE_DECLARE_NON_COPYABLE(StandaloneShellHolder)
};
