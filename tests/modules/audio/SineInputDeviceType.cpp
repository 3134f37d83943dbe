#include "SineInputDeviceType.h"

#include <map>
#include <mutex>
#include <vector>

namespace
{
class SineInputDevice;

std::atomic<int> offMessageThread{0};

void CountThread()
{
    if (!juce::MessageManager::existsAndIsCurrentThread())
        ++offMessageThread;
}

// The started devices by name (test thread and message thread).
std::mutex& StartedLock()
{
    static std::mutex lock;
    return lock;
}
std::map<juce::String, SineInputDevice*>& Started()
{
    static std::map<juce::String, SineInputDevice*> devices;
    return devices;
}

class SineInputDevice : public juce::AudioIODevice
{
public:
    SineInputDevice(const juce::String& name, const juce::String& typeName, int channelCount, int sine, float level)
        : juce::AudioIODevice(name, typeName), channels(channelCount), sineChannel(sine), amplitude(level)
    {
    }
    ~SineInputDevice() override { close(); }

    juce::StringArray getOutputChannelNames() override { return {}; }
    juce::StringArray getInputChannelNames() override
    {
        juce::StringArray names;
        for (int i = 0; i < channels; ++i)
            names.add("In " + juce::String(i + 1));
        return names;
    }
    juce::Array<double> getAvailableSampleRates() override { return {44100.0, 48000.0}; }
    juce::Array<int> getAvailableBufferSizes() override { return {128, 256}; }
    int getDefaultBufferSize() override { return 128; }

    juce::String open(const juce::BigInteger& inputs, const juce::BigInteger&, double, int) override
    {
        active = inputs;
        active.setRange(channels, juce::jmax(0, active.getHighestBit() + 1), false);
        opened = true;
        return {};
    }
    void close() override
    {
        stop();
        opened = false;
    }
    bool isOpen() override { return opened; }
    void start(juce::AudioIODeviceCallback* c) override
    {
        const std::lock_guard<std::mutex> hold(StartedLock());
        callback = c;
        Started()[getName()] = this;
    }
    void stop() override
    {
        const std::lock_guard<std::mutex> hold(StartedLock());
        callback = nullptr;
        auto found = Started().find(getName());
        if (found != Started().end() && found->second == this)
            Started().erase(found);
    }
    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return 128; }
    double getCurrentSampleRate() override { return 44100.0; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return {}; }
    juce::BigInteger getActiveInputChannels() const override { return active; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    // Caller holds StartedLock.
    void Deliver(int numSamples)
    {
        std::vector<std::vector<float>> data;
        for (int c = 0; c < channels; ++c)
            if (active[c])
            {
                std::vector<float> samples(static_cast<size_t>(numSamples), 0.0f);
                if (c == sineChannel)
                    for (int i = 0; i < numSamples; ++i)
                        samples[static_cast<size_t>(i)] = SineInputDeviceType::Sine(amplitude, position + i);
                data.push_back(std::move(samples));
            }
        std::vector<const float*> pointers;
        for (auto& samples : data)
            pointers.push_back(samples.data());
        position += numSamples;
        if (callback != nullptr)
            callback->audioDeviceIOCallbackWithContext(pointers.data(), static_cast<int>(pointers.size()), nullptr, 0,
                                                       numSamples, {});
    }

    juce::BigInteger active;

private:
    int channels;
    int sineChannel;
    float amplitude;
    bool opened = false;
    int64_t position = 0;
    juce::AudioIODeviceCallback* callback = nullptr;
};
} // namespace

SineInputDeviceType::SineInputDeviceType(const juce::String& typeName, const juce::String& name, int channelCount,
                                         int sine, float level)
    : juce::AudioIODeviceType(typeName), deviceName(name), channels(channelCount), sineChannel(sine), amplitude(level)
{
}

juce::StringArray SineInputDeviceType::getDeviceNames(bool wantInputNames) const
{
    CountThread();
    return wantInputNames ? juce::StringArray(deviceName) : juce::StringArray();
}

int SineInputDeviceType::getIndexOfDevice(juce::AudioIODevice* device, bool asInput) const
{
    return asInput && device != nullptr && device->getName() == deviceName ? 0 : -1;
}

juce::AudioIODevice* SineInputDeviceType::createDevice(const juce::String& outputDeviceName,
                                                       const juce::String& inputDeviceName)
{
    CountThread();
    if (outputDeviceName.isNotEmpty() || inputDeviceName != deviceName)
        return nullptr;
    return new SineInputDevice(deviceName, getTypeName(), channels, sineChannel, amplitude);
}

float SineInputDeviceType::Sine(float amplitude, int64_t i)
{
    return amplitude * static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi * double(i % 32) / 32.0));
}

bool SineInputDeviceType::Deliver(const juce::String& name, int numSamples)
{
    const std::lock_guard<std::mutex> hold(StartedLock());
    auto found = Started().find(name);
    if (found == Started().end())
        return false;
    found->second->Deliver(numSamples);
    return true;
}

juce::BigInteger SineInputDeviceType::OpenedChannels(const juce::String& name)
{
    const std::lock_guard<std::mutex> hold(StartedLock());
    auto found = Started().find(name);
    return found == Started().end() ? juce::BigInteger() : found->second->active;
}

int SineInputDeviceType::OffMessageThreadCalls()
{
    return offMessageThread.load();
}
