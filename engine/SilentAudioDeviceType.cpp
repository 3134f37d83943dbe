/*
 * Provides an audio device without hardware: a thread calls the audio callback at the pace of real
 * blocks, hands it silence and drops what it writes. The device type creates the device, open
 * fixes channels, rate and buffers, start installs a callback and launches the thread, and stop
 * ends both. open and the destructor go through close, and close through stop, so the thread is
 * stopped before buffers are resized or members destroyed. callbackLock guards the hand-over of
 * the callback between run, start and stop.
 */
#include "engine/SilentAudioDeviceType.h"

#include <vector>

namespace
{
juce::StringArray ChannelNames(const juce::String& prefix, int count)
{
    juce::StringArray names;
    // Names count from 1, so two inputs read "Input 1" and "Input 2".
    for (int i = 0; i < count; ++i)
        names.add(prefix + " " + juce::String(i + 1));
    return names;
}

class SilentAudioDevice : public juce::AudioIODevice, private juce::Thread
{
public:
    SilentAudioDevice(const juce::String& typeName, juce::Array<double> rateList, int inputCount, int outputCount)
        : juce::AudioIODevice(SilentAudioDeviceType::kDeviceName, typeName), juce::Thread("silent audio device"),
          rates(std::move(rateList)), inputNames(ChannelNames("Input", inputCount)),
          outputNames(ChannelNames("Output", outputCount))
    {
    }

    // The thread reads the members, so it has to be stopped here, before they are destroyed.
    ~SilentAudioDevice() override { close(); }

    juce::StringArray getOutputChannelNames() override { return outputNames; }
    juce::StringArray getInputChannelNames() override { return inputNames; }
    juce::Array<double> getAvailableSampleRates() override { return rates; }
    juce::Array<int> getAvailableBufferSizes() override { return {32, 64, 128, 256, 512, 1024}; }
    int getDefaultBufferSize() override { return 256; }

    juce::String open(const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels, double sampleRate,
                      int bufferSizeSamples) override
    {
        // Opening an open device stops it first; a callback that was playing gets its stop notice
        // and must be started again.
        close();
        activeInputs = inputChannels;
        // Clears the requested channels the device does not have: with 2 inputs and bits 0 to 3
        // set, bits 2 to 5 are cleared and 0 and 1 remain. An empty set has highest bit -1, which
        // makes the range empty.
        activeInputs.setRange(inputNames.size(), juce::jmax(0, activeInputs.getHighestBit() + 1), false);
        activeOutputs = outputChannels;
        activeOutputs.setRange(outputNames.size(), juce::jmax(0, activeOutputs.getHighestBit() + 1), false);
        // A rate or buffer size of zero or less selects the first listed rate or 256 samples.
        // Other values are taken as given, without a check against the lists.
        rate = sampleRate > 0 ? sampleRate : rates[0];
        bufferSize = bufferSizeSamples > 0 ? bufferSizeSamples : getDefaultBufferSize();
        // The buffers keep at least one channel even when none is active; run still passes the
        // true channel count, which may be 0.
        input.setSize(juce::jmax(1, activeInputs.countNumberOfSetBits()), bufferSize);
        output.setSize(juce::jmax(1, activeOutputs.countNumberOfSetBits()), bufferSize);
        isOpenFlag = true;
        return {};
    }

    void close() override
    {
        stop();
        isOpenFlag = false;
    }

    bool isOpen() override { return isOpenFlag; }

    void start(juce::AudioIODeviceCallback* newCallback) override
    {
        if (!isOpenFlag || newCallback == nullptr)
            return;
        // A callback that is already playing is stopped and told so before the new one is
        // announced.
        stop();
        // Comes before the thread starts, so the callback can set itself up from this device's
        // rate and buffer size ahead of its first block.
        newCallback->audioDeviceAboutToStart(this);
        {
            const juce::ScopedLock hold(callbackLock);
            callback = newCallback;
        }
        startThread(juce::Thread::Priority::high);
    }

    void stop() override
    {
        juce::AudioIODeviceCallback* stopped = nullptr;
        // Called without callbackLock, because run needs that lock to finish its current block;
        // holding it here would keep the thread from ending.
        stopThread(2000);
        {
            const juce::ScopedLock hold(callbackLock);
            // Taking and clearing the pointer in one locked step means a repeated stop finds null
            // and sends no second notice. The notice itself goes out after the lock is released.
            stopped = callback;
            callback = nullptr;
        }
        if (stopped != nullptr)
            stopped->audioDeviceStopped();
    }

    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return bufferSize; }
    double getCurrentSampleRate() override { return rate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    void run() override
    {
        const int numIn = activeInputs.countNumberOfSetBits();
        const int numOut = activeOutputs.countNumberOfSetBits();
        // The length of one block in milliseconds: 256 samples at 44100 Hz last about 5.8.
        const double blockMs = 1000.0 * bufferSize / rate;
        double next = juce::Time::getMillisecondCounterHiRes();
        while (!threadShouldExit())
        {
            input.clear();
            {
                // Held for the whole callback, so stop cannot clear the pointer in the middle of a
                // block.
                const juce::ScopedLock hold(callbackLock);
                if (callback != nullptr)
                    callback->audioDeviceIOCallbackWithContext(input.getArrayOfReadPointers(), numIn,
                                                               output.getArrayOfWritePointers(), numOut, bufferSize,
                                                               {});
            }
            // The deadline moves by exact block lengths rather than from the time of waking, so
            // the fraction lost when the wait is cut to whole milliseconds is made up in the next
            // block.
            next += blockMs;
            const double remaining = next - juce::Time::getMillisecondCounterHiRes();
            // wait, unlike a plain sleep, is woken by stopThread, so stopping need not sit out the
            // rest of a block.
            if (remaining > 0)
                wait(static_cast<int>(remaining));
            else
                next = juce::Time::getMillisecondCounterHiRes(); // fell behind: do not try to catch up
        }
    }

    juce::Array<double> rates;
    juce::StringArray inputNames;
    juce::StringArray outputNames;
    juce::BigInteger activeInputs;
    juce::BigInteger activeOutputs;
    double rate = 44100.0;
    int bufferSize = 256;
    bool isOpenFlag = false;
    juce::AudioBuffer<float> input;
    juce::AudioBuffer<float> output;
    juce::CriticalSection callbackLock;
    juce::AudioIODeviceCallback* callback = nullptr;
};
} // namespace

SilentAudioDeviceType::SilentAudioDeviceType(juce::Array<double> rateList, int inputChannels, int outputChannels)
    : juce::AudioIODeviceType(kTypeName), rates(std::move(rateList)), inputs(inputChannels), outputs(outputChannels)
{
}

juce::StringArray SilentAudioDeviceType::getDeviceNames(bool) const
{
    return {kDeviceName};
}

int SilentAudioDeviceType::getIndexOfDevice(juce::AudioIODevice* device, bool) const
{
    // Compares by name, not by object; null or a device of another name gives -1.
    return device != nullptr && device->getName() == kDeviceName ? 0 : -1;
}

juce::AudioIODevice* SilentAudioDeviceType::createDevice(const juce::String& outputDeviceName,
                                                         const juce::String& inputDeviceName)
{
    // An empty name leaves that direction unspecified and is accepted, so two empty names also
    // create the device. Any other unknown name, in either direction, yields null.
    const bool known = (outputDeviceName.isEmpty() || outputDeviceName == kDeviceName) &&
                       (inputDeviceName.isEmpty() || inputDeviceName == kDeviceName);
    // The caller owns the new device, which gets its own copy of the rate list.
    return known ? new SilentAudioDevice(getTypeName(), rates, inputs, outputs) : nullptr;
}
