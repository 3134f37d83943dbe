#include "io/MidiOutputPorts.h"

#include <mutex>
#include <utility>

namespace
{
constexpr int kPollMilliseconds = 5000;

class SystemPort : public MidiOutputPorts::Port
{
public:
    explicit SystemPort(std::unique_ptr<juce::MidiOutput> port) : output(std::move(port)) {}
    juce::String GetName() const override { return output->getName(); }
    void Send(const juce::MidiBuffer& block) override { output->sendBlockOfMessagesNow(block); }

private:
    std::unique_ptr<juce::MidiOutput> output;
};

std::unique_ptr<MidiOutputPorts::Port> Wrap(std::unique_ptr<juce::MidiOutput> output)
{
    if (output == nullptr)
        return nullptr;
    return std::make_unique<SystemPort>(std::move(output));
}

juce::StringArray CurrentNames()
{
    juce::StringArray names;
    for (const auto& info : juce::MidiOutput::getAvailableDevices())
        names.add(info.identifier + "\n" + info.name);
    return names;
}

// What the poll timer and its watch share: the callback (null once the watch
// is gone) and the list last seen.
struct WatchState
{
    std::mutex lock;
    std::function<void()> changed;
    juce::StringArray last;
};

// JUCE 7.0.5 has no device-list notification: the list is polled on the
// message thread, as the engine's MIDI device finder does.
class PollTimer : public juce::Timer
{
public:
    explicit PollTimer(std::shared_ptr<WatchState> shared) : state(std::move(shared)) {}
    ~PollTimer() override { stopTimer(); }

    void timerCallback() override
    {
        juce::StringArray now = CurrentNames();
        const std::lock_guard<std::mutex> hold(state->lock);
        if (now == state->last)
            return;
        state->last.swapWith(now);
        if (state->changed)
            state->changed();
    }

private:
    std::shared_ptr<WatchState> state;
};

// A timer may only be deleted where its callback cannot be running: on the
// message thread. A watch released elsewhere silences the callback at once
// and hands the timer to the message thread for deletion.
class PollingWatch : public MidiOutputPorts::Watch
{
public:
    explicit PollingWatch(std::function<void()> changed) : state(std::make_shared<WatchState>())
    {
        state->changed = std::move(changed);
        state->last = CurrentNames();
        timer = std::make_unique<PollTimer>(state);
        timer->startTimer(kPollMilliseconds);
    }

    ~PollingWatch() override
    {
        {
            const std::lock_guard<std::mutex> hold(state->lock);
            state->changed = nullptr;
        }
        if (juce::MessageManager::existsAndIsCurrentThread())
            return;
        PollTimer* pending = timer.release();
        if (!juce::MessageManager::callAsync([pending] { delete pending; }))
            delete pending; // no message loop left to run a callback
    }

private:
    std::shared_ptr<WatchState> state;
    std::unique_ptr<PollTimer> timer;
};

class SystemPorts : public MidiOutputPorts
{
public:
    juce::Array<juce::MidiDeviceInfo> GetAvailableDevices() override { return juce::MidiOutput::getAvailableDevices(); }
    std::unique_ptr<Port> OpenDevice(const juce::String& identifier) override
    {
        return Wrap(juce::MidiOutput::openDevice(identifier));
    }
    std::unique_ptr<Port> CreateNewDevice(const juce::String& name) override
    {
        return Wrap(juce::MidiOutput::createNewDevice(name));
    }
    std::unique_ptr<Watch> WatchDeviceList(std::function<void()> changed) override
    {
        return std::make_unique<PollingWatch>(std::move(changed));
    }
};
} // namespace

MidiOutputPorts& MidiOutputPorts::System()
{
    static SystemPorts ports;
    return ports;
}
