#pragma once

// Pieces of the MIDI device module's tests: inputs of the test's own in
// place of the system's (names, failures, what was opened, started and
// closed), the module API with a port-type table and a log, and the module
// on them with helpers that play MIDI into it and run blocks.
#include "tests/framework/ModuleTestSupport.h"

#include "core/OndrelFrame.h"
#include "engine/OndrelEngine.h"
#include "tests/framework/FactoryTestSupport.h"
#include "io/MIDIDeviceModule.h"
#include "io/MIDIDeviceModuleProcessor.h"
#include "io/MidiInputPorts.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace devicetest
{
class FakeInputs : public MidiInputPorts
{
public:
    class Input : public OpenInput
    {
    public:
        Input(FakeInputs& inputs, juce::String inputName) : owner(inputs), name(std::move(inputName)) {}
        ~Input() override { owner.closed.push_back(name); }
        juce::String GetName() const override { return name; }
        void Start() override { owner.started.push_back(name); }

    private:
        FakeInputs& owner;
        juce::String name;
    };

    explicit FakeInputs(std::vector<std::string> names = {})
    {
        for (const auto& n : names)
            Add(n);
    }
    void Add(const std::string& name)
    {
        inputs.add(juce::MidiDeviceInfo(juce::String(name), "id-" + juce::String(name)));
    }

    juce::Array<juce::MidiDeviceInfo> List() override { return inputs; }
    std::unique_ptr<OpenInput> Open(const juce::MidiDeviceInfo& info, juce::MidiInputCallback& callback) override
    {
        opened.push_back(info.name);
        lastCallback = &callback;
        if (failing.count(info.name.toStdString()) != 0)
            return nullptr;
        const bool nameless = unnamed.count(info.name.toStdString()) != 0;
        return std::make_unique<Input>(*this, nameless ? juce::String() : info.name);
    }

    juce::Array<juce::MidiDeviceInfo> inputs;
    std::set<std::string> failing, unnamed;
    std::vector<juce::String> opened, started, closed;
    juce::MidiInputCallback* lastCallback = nullptr;
};

// The module API of rack slot 5 with the player's port types and the log.
class DeviceAPI : public moduletest::TestModuleAPI
{
public:
    DeviceAPI() : moduletest::TestModuleAPI(5) {}
    void SetPortType(int h, int parameter, int type) override { ports[{h == 0 ? host : h, parameter}] = type; }
    int GetPortType(int h, int parameter) override
    {
        const auto found = ports.find({h == 0 ? host : h, parameter});
        return found != ports.end() ? found->second : 0;
    }
    void LogText(const char* text, bool force) override
    {
        const std::lock_guard<std::mutex> hold(mutex);
        log.emplace_back(text, force);
    }
    // What the player does before a block: the drawn table follows the edits.
    void Publish() { audio = edit; }

    std::map<std::pair<int, int>, int> ports;
    std::mutex mutex;
    std::vector<std::pair<std::string, bool>> log;
};

inline juce::MidiMessage On(int note, int velocity, int channel = 1)
{
    return juce::MidiMessage::noteOn(channel, note, static_cast<juce::uint8>(velocity));
}
inline juce::MidiMessage Off(int note, int channel = 1)
{
    return juce::MidiMessage::noteOff(channel, note);
}
inline juce::MidiMessage Cc(int number, int value, int channel = 1)
{
    return juce::MidiMessage::controllerEvent(channel, number, value);
}

// A module over fake inputs, played block by block.
struct Rig
{
    explicit Rig(std::vector<std::string> names = {}, const LoadData& data = LoadData{}) : inputs(std::move(names))
    {
        module = std::make_unique<MIDIDeviceModule>(api, engine, data, inputs);
        api.Publish();
        rack.durationInMs = 128.0f / 48.0f;
    }

    void Play(const juce::MidiMessage& m) { module->handleIncomingMidiMessage(nullptr, m); }
    // One block with the rack's frame; returns the module's output.
    const OndrelFrame& Block() { return *module->ProcessNoteFrame(&rack); }
    MIDIDeviceModule::Processor& Processor() { return *module->processor; }
    ParameterRecord& Parameter(int i) { return module->modulations[i]; }
    // Chooses the device list's entry of that name.
    void Choose(const std::string& name)
    {
        const auto list = module->GetDeviceList();
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i] == name)
                module->deviceSelector.DoAction(static_cast<int>(i));
    }

    factorytest::QuietLogger logger;
    OndrelEngine engine{logger};
    DeviceAPI api;
    FakeInputs inputs;
    std::unique_ptr<MIDIDeviceModule> module;
    OndrelFrame rack; // the frame that reaches the module from the rack
};
} // namespace devicetest
