#pragma once

// MIDI output module tests: a port system of our own (a list of ports, ports
// that keep what they were sent and know when they were closed, a virtual
// port that can fail as it does without a sound card, and a list notice the
// test fires), a module API that keeps its log lines, and a rig of engine,
// API and MIDI output module in rack slot 7.
#include "HostedPluginTestSupport.h"

#include "framework/HostInfo.h"
#include "io/MIDIOutputModule.h"
#include "io/MidiOutputPorts.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace porttest
{
// What every port of one TestPorts shares; outlives the ports.
struct PortLedger
{
    static constexpr int kMaxPorts = 4096;
    std::atomic<bool> closed[kMaxPorts] = {};
    std::atomic<int> sendsThroughClosed{0};
    std::atomic<int> blocksSent{0};
    std::atomic<int> opened{0};
    std::atomic<bool> record{true}; // off for allocation counting and thread tests
    std::mutex lock;
    std::vector<std::pair<std::string, outputtest::Messages>> received; // port name, messages
};

class TestPort : public MidiOutputPorts::Port
{
public:
    TestPort(PortLedger& shared, int portId, juce::String portName)
        : ledger(shared), id(portId), name(std::move(portName))
    {
    }
    ~TestPort() override { ledger.closed[id].store(true); }
    juce::String GetName() const override { return name; }
    void Send(const juce::MidiBuffer& block) override
    {
        if (ledger.closed[id].load())
            ledger.sendsThroughClosed.fetch_add(1);
        ledger.blocksSent.fetch_add(1);
        if (!ledger.record.load())
            return;
        const std::lock_guard<std::mutex> hold(ledger.lock);
        ledger.received.emplace_back(name.toStdString(), outputtest::Flatten(block));
    }

private:
    PortLedger& ledger;
    const int id;
    const juce::String name;
};

class TestPorts : public MidiOutputPorts
{
public:
    class TestWatch : public Watch
    {
    public:
        explicit TestWatch(TestPorts& owner) : ports(owner) {}
        ~TestWatch() override { ports.changed = nullptr; }
        TestPorts& ports;
    };

    // Ports named names, with identifiers "id0", "id1", ...
    explicit TestPorts(std::vector<std::string> names = {}) { SetDevices(names); }

    void SetDevices(const std::vector<std::string>& names)
    {
        devices.clear();
        for (size_t i = 0; i < names.size(); ++i)
            devices.add(juce::MidiDeviceInfo(juce::String::fromUTF8(names[i].c_str()), "id" + juce::String(int(i))));
    }
    // The system's list changed: the notice the module registered runs.
    void Announce()
    {
        if (changed)
            changed();
    }

    juce::Array<juce::MidiDeviceInfo> GetAvailableDevices() override { return devices; }
    std::unique_ptr<Port> OpenDevice(const juce::String& identifier) override
    {
        for (const auto& info : devices)
            if (info.identifier == identifier)
            {
                if (unnamed.contains(info.name))
                    return Make("");
                return Make(info.name);
            }
        return nullptr;
    }
    std::unique_ptr<Port> CreateNewDevice(const juce::String& name) override
    {
        created.push_back(name.toStdString());
        return virtualWorks ? Make(name) : nullptr;
    }
    std::unique_ptr<Watch> WatchDeviceList(std::function<void()> callback) override
    {
        changed = std::move(callback);
        return std::make_unique<TestWatch>(*this);
    }

    // The messages each port received, in order: "name: bytes".
    std::vector<std::string> Received()
    {
        const std::lock_guard<std::mutex> hold(ledger.lock);
        std::vector<std::string> out;
        for (const auto& [name, messages] : ledger.received)
            out.push_back(name + ": " + outputtest::Hex(messages));
        return out;
    }

    PortLedger ledger;
    juce::Array<juce::MidiDeviceInfo> devices;
    juce::StringArray unnamed; // ports that open without a name
    bool virtualWorks = true;
    std::vector<std::string> created;
    std::function<void()> changed;

private:
    std::unique_ptr<Port> Make(const juce::String& name)
    {
        const int id = ledger.opened.fetch_add(1);
        return id < PortLedger::kMaxPorts ? std::make_unique<TestPort>(ledger, id, name) : nullptr;
    }
};

// The output test API that also keeps the log lines.
class PortTestAPI : public outputtest::OutputTestAPI
{
public:
    PortTestAPI(int host, int32_t hostKind) : outputtest::OutputTestAPI(host) { EditHostInfo().hostKind = hostKind; }
    void LogText(const char* text, bool force) override
    {
        const std::lock_guard<std::mutex> hold(logLock);
        log.push_back({text, force});
    }
    std::vector<std::pair<std::string, bool>> Log()
    {
        const std::lock_guard<std::mutex> hold(logLock);
        return log;
    }

    std::mutex logLock;
    std::vector<std::pair<std::string, bool>> log;
};

// A MIDI output module in rack slot 7 of a program of the given kind.
struct MidiOutputRig
{
    factorytest::QuietLogger logger;
    OndrelEngine engine{logger};
    PortTestAPI api;
    TestPorts ports;
    std::unique_ptr<MIDIOutputModule> module;
    SignalBlock audio{128};

    explicit MidiOutputRig(std::vector<std::string> names, int32_t hostKind = kHostStandalone,
                           const LoadData& data = LoadData{})
        : api(7, hostKind), ports(std::move(names))
    {
        module = std::make_unique<MIDIOutputModule>(api, 7, engine, data, ports);
        module->Prepare(false, 48000, 128);
        Publish();
    }

    void Publish() { api.audio = api.edit; }
    void Block(OndrelFrame& frame)
    {
        OndrelFrame* passed = module->ProcessNoteFrame(&frame);
        module->ProcessAudioFrame(audio, passed);
    }
    void EmptyBlock()
    {
        OndrelFrame empty;
        Block(empty);
    }
    // What the engine would hand the host in its next block.
    outputtest::Messages DrainHost(std::vector<int>* positions = nullptr)
    {
        juce::MidiBuffer host;
        engine.DrainMidiOut(host);
        if (positions != nullptr)
            for (const auto metadata : host)
                positions->push_back(metadata.samplePosition);
        return outputtest::Flatten(host);
    }
};
} // namespace porttest
