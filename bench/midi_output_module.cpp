// The MIDI output module's delivery of one block (OutputMidi: the activity
// flag, the open-port hand-over, the sends and the silenced audio block) with
// six MPE voices' worth of MIDI, to no port (the engine's queue, drained every
// block as the host does), one port or two ports of the same name. The peer is
// the engine's queue called directly with the same buffer: the difference is
// what the module adds. The ports take the buffer and do nothing with it, so
// the figures leave out the sequencer's own cost. allocs_per_block counts heap
// allocations of the measured calls. A 128-sample block at 48 kHz lasts
// 2,667 us.
#include "bench/support/QuietLogger.h"
#include "bench/support/TemporaryHomeMain.h"
#include "core/OndrelFrame.h"
#include "core/SignalBlock.h"
#include "engine/OndrelEngine.h"
#include "framework/HostInfo.h"
#include "framework/InstrumentKind.h"
#include "framework/MotherModuleAPI.h"
#include "io/MIDIOutputModule.h"
#include "tests/support/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

TONVIK_DEFINE_ALLOCATION_HOOKS

namespace
{
constexpr int kFrames = 128;

class NullPort : public MidiOutputPorts::Port
{
public:
    explicit NullPort(juce::String portName) : name(std::move(portName)) {}
    juce::String GetName() const override { return name; }
    void Send(const juce::MidiBuffer& block) override { benchmark::DoNotOptimize(block.data.begin()); }

private:
    juce::String name;
};

class BenchPorts : public MidiOutputPorts
{
public:
    explicit BenchPorts(int copies)
    {
        for (int i = 0; i < copies; ++i)
            devices.add(juce::MidiDeviceInfo("LoopBe Internal MIDI", "id" + juce::String(i)));
    }
    juce::Array<juce::MidiDeviceInfo> GetAvailableDevices() override { return devices; }
    std::unique_ptr<Port> OpenDevice(const juce::String&) override
    {
        return std::make_unique<NullPort>("LoopBe Internal MIDI");
    }
    std::unique_ptr<Port> CreateNewDevice(const juce::String&) override { return nullptr; }
    std::unique_ptr<Watch> WatchDeviceList(std::function<void()>) override { return std::make_unique<Watch>(); }

    juce::Array<juce::MidiDeviceInfo> devices;
};

// Six voices in MPE: a bend and a pressure per voice.
juce::MidiBuffer MakeMidi()
{
    juce::MidiBuffer midi;
    for (int v = 0; v < 6; ++v)
    {
        midi.addEvent(juce::MidiMessage::pitchWheel(2 + v, 8192 + 40 * v), 0);
        midi.addEvent(juce::MidiMessage::channelPressureChange(2 + v, 90), 0);
    }
    return midi;
}

void SetCounters(benchmark::State& state, int64_t allocations)
{
    state.counters["allocs_per_block"] =
        benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(state.iterations()));
}

void ThroughModule(benchmark::State& state)
{
    const int ports = static_cast<int>(state.range(0));
    MotherModuleAPI api(nullptr, "Tonvik", kInstrumentGuitar, 0);
    api.EditHostInfo().hostKind = kHostStandalone;
    QuietLogger logger;
    OndrelEngine engine(logger);
    BenchPorts system(ports);
    MIDIOutputModule module(api, 5, engine, LoadData{}, system);
    if (ports == 0)
        module.ChooseDevice(0); // "No MIDI Output": the engine's queue
    const OndrelFrame frame;
    const juce::MidiBuffer midi = MakeMidi();
    juce::MidiBuffer spare, host;
    host.ensureSize(8192);
    SignalBlock block(kFrames);
    block.Reserve();
    std::vector<float> half(kFrames, 0.5f);
    block.SetStereo(half.data(), half.data());
    module.OutputMidi(block, frame, midi, spare); // first block outside the count
    engine.DrainMidiOut(host);

    int64_t allocations = 0;
    for (auto _ : state)
    {
        const tonvik::test::ScopedAllocationCount count;
        module.OutputMidi(block, frame, midi, spare);
        host.clear();
        engine.DrainMidiOut(host);
        allocations += count.Allocations();
        benchmark::DoNotOptimize(block.data);
    }
    SetCounters(state, allocations);
}

// The peer: the same buffer straight into the engine's queue and out again.
void EngineQueueDirect(benchmark::State& state)
{
    QuietLogger logger;
    OndrelEngine engine(logger);
    const juce::MidiBuffer midi = MakeMidi();
    juce::MidiBuffer host;
    host.ensureSize(8192);
    engine.QueueMidiOut(midi);
    engine.DrainMidiOut(host);
    int64_t allocations = 0;
    for (auto _ : state)
    {
        const tonvik::test::ScopedAllocationCount count;
        engine.QueueMidiOut(midi);
        host.clear();
        engine.DrainMidiOut(host);
        allocations += count.Allocations();
    }
    SetCounters(state, allocations);
}
} // namespace

BENCHMARK(ThroughModule)->ArgName("ports")->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(EngineQueueDirect);

int main(int argc, char** argv)
{
    return RunBenchmarksInTemporaryHome(argc, argv);
}
