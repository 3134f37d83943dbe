#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <vector>

// Some drivers deliver more frames per callback than the buffer size they
// report; this passes such blocks on to the inner callback cut into pieces of
// at most the reported size. The channel pointer arrays are sized when the
// device starts, so the audio callback allocates nothing.
class CallbackMaxSizeEnforcer : public juce::AudioIODeviceCallback
{
public:
    explicit CallbackMaxSizeEnforcer(juce::AudioIODeviceCallback& innerCallback) : inner(innerCallback) {}

    void audioDeviceAboutToStart(juce::AudioIODevice* device) override
    {
        maximumSize = juce::jmax(1, device->getCurrentBufferSizeSamples());
        inputs.resize(static_cast<size_t>(device->getActiveInputChannels().countNumberOfSetBits()));
        outputs.resize(static_cast<size_t>(device->getActiveOutputChannels().countNumberOfSetBits()));
        inner.audioDeviceAboutToStart(device);
    }

    void audioDeviceIOCallbackWithContext(const float* const* inputData, int numInputs, float* const* outputData,
                                          int numOutputs, int numSamples,
                                          const juce::AudioIODeviceCallbackContext& context) override
    {
        const int inCount = juce::jmin(numInputs, static_cast<int>(inputs.size()));
        const int outCount = juce::jmin(numOutputs, static_cast<int>(outputs.size()));
        for (int position = 0; position < numSamples;)
        {
            const int length = juce::jmin(maximumSize, numSamples - position);
            for (int c = 0; c < inCount; ++c)
                inputs[static_cast<size_t>(c)] = inputData[c] + position;
            for (int c = 0; c < outCount; ++c)
                outputs[static_cast<size_t>(c)] = outputData[c] + position;
            inner.audioDeviceIOCallbackWithContext(inputs.data(), inCount, outputs.data(), outCount, length, context);
            position += length;
        }
    }

    void audioDeviceStopped() override { inner.audioDeviceStopped(); }

private:
    juce::AudioIODeviceCallback& inner;
    int maximumSize = 1;
    std::vector<const float*> inputs;
    std::vector<float*> outputs;
};
