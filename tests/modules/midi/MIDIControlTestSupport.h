#pragma once

// Pieces of the MIDI control module's tests: the MIDI device tests' inputs
// and module API, plus the commands, user messages and patch record the
// control module reaches; a clock the test sets; the module played block by
// block through its audio pass and frame observer.
#include "tests/io/MIDIDeviceTestSupport.h"

#include "core/juce/UserDataDirectory.h"
#include "framework/PatchInfo.h"
#include "modules/midi/MIDIControlModule.h"
#include "modules/midi/MIDIControlModuleProcessor.h"

#include <string>
#include <vector>

namespace controltest
{
using devicetest::Cc;
using devicetest::FakeInputs;

struct Command
{
    int host;
    int kind;
    std::string text;
    bool operator==(const Command& o) const { return host == o.host && kind == o.kind && text == o.text; }
};

class ControlAPI : public devicetest::DeviceAPI
{
public:
    void RunCommand(int h, CommandKind k, const std::string& text) override { commands.push_back({h, k, text}); }
    void PostMessage(const std::string& text) override { messages.push_back(text); }
    const PatchInfo& GetPatchInfo() override { return patch; }

    std::vector<Command> commands;
    std::vector<std::string> messages;
    PatchInfo patch;
};

inline juce::File PreferencesFile()
{
    return GetUserDataFolder().getChildFile(MIDIControlModule::kPreferencesFile);
}

// The processor's clock in tests: milliseconds the test sets.
inline int64_t& TestNow()
{
    static int64_t now = 1000000;
    return now;
}
inline int64_t TestClock()
{
    return TestNow();
}

inline juce::MidiMessage Program(int number, int channel = 1)
{
    return juce::MidiMessage::programChange(channel, number);
}

// A module over fake inputs; the mapping file is removed first unless the
// test wrote its own.
struct Rig
{
    explicit Rig(std::vector<std::string> names = {}, const LoadData& data = LoadData{}, bool keepPreferences = false)
        : inputs(std::move(names))
    {
        if (!keepPreferences)
            PreferencesFile().deleteFile();
        module = std::make_unique<MIDIControlModule>(api, engine, data, inputs);
        module->processor->clock = &TestClock;
        api.Publish();
        block.MakeCleared(SignalBlock::kStereo);
    }

    void Play(const juce::MidiMessage& m, const char* source = "Port A") { module->HandleMessage(source, m); }
    // The same at nowMs of the system clock (the XTONE debounce time).
    void PlayAt(const juce::MidiMessage& m, const char* source, int64_t nowMs)
    {
        module->HandleMessage(source, m, nowMs);
    }
    // One block of blockMs: the audio pass with the rack's frame, then the
    // frame observer.
    OndrelFrame* Block(int64_t blockMs = 3)
    {
        TestNow() += blockMs;
        OndrelFrame* out = module->ProcessAudioFrame(block, &rack);
        module->ObserveFrame(out);
        rack.programChange = -1;
        rack.controllers.clear();
        return out;
    }
    float Newest(int controller) const { return module->processor->ValueHistory(controller)[63]; }
    ParameterRecord& Output(int i) { return module->modulations[i]; }

    factorytest::QuietLogger logger;
    OndrelEngine engine{logger};
    ControlAPI api;
    FakeInputs inputs;
    std::unique_ptr<MIDIControlModule> module;
    OndrelFrame rack;
    SignalBlock block{128};
};
} // namespace controltest
