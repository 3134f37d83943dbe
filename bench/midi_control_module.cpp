// The MIDI control module's audio pass per block: three device controllers
// and two controllers of the note frame moving every block, the patch
// controllers up, then the processor's two 128 x 64 history shifts, the
// learning check, the patch-step check and the draining of the step and
// program FIFOs. Beside it the processor alone. The controller messages are
// pushed inside the measured loop (as the MIDI input thread would, here on
// the same thread); allocs_per_block counts heap allocations of the measured
// calls. A 128-sample block at 48 kHz lasts 2,667 us.
#include "bench/support/NoMidiInputs.h"
#include "bench/support/QuietLogger.h"
#include "bench/support/TemporaryHomeMain.h"
#include "core/OndrelFrame.h"
#include "engine/OndrelEngine.h"
#include "framework/InstrumentKind.h"
#include "framework/MotherModuleAPI.h"
#include "io/MidiInputPorts.h"
#include "modules/midi/MIDIControlModule.h"
#include "modules/midi/MIDIControlModuleProcessor.h"
#include "tests/support/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <memory>

TONVIK_DEFINE_ALLOCATION_HOOKS

namespace
{
struct Setup
{
    MotherModuleAPI api{nullptr, "Tonvik", kInstrumentGuitar, 0};
    QuietLogger logger;
    OndrelEngine engine{logger};
    NoMidiInputs inputs;
    std::unique_ptr<MIDIControlModule> module;
    OndrelFrame rack;
    SignalBlock block{128};
    int value = 0;

    Setup()
    {
        module = std::make_unique<MIDIControlModule>(api, engine, LoadData{}, inputs);
        block.MakeCleared(SignalBlock::kStereo);
    }
    void MoveControllers()
    {
        value = (value + 1) % 128;
        for (int cc : {64, 1, 2})
            module->processor->PushMessage(juce::MidiMessage::controllerEvent(1, cc, value));
        rack.controllers.clear();
        rack.controllers.push_back(3, value);
        rack.controllers.push_back(4, 127 - value);
    }
};

template <typename Pass>
void RunBlocks(benchmark::State& state, Setup& s, Pass pass)
{
    int64_t allocations = 0;
    for (auto _ : state)
    {
        const tonvik::test::ScopedAllocationCount count;
        s.MoveControllers();
        benchmark::DoNotOptimize(pass());
        allocations += count.Allocations();
    }
    state.counters["allocs_per_block"] =
        benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(state.iterations()));
}

void BM_ModulePass(benchmark::State& state)
{
    Setup s;
    RunBlocks(state, s, [&] {
        OndrelFrame* out = s.module->ProcessAudioFrame(s.block, &s.rack);
        s.module->ObserveFrame(out);
        return out;
    });
}
BENCHMARK(BM_ModulePass)->Name("MIDI Control audio pass, 5 controllers moving");

void BM_ProcessorOnly(benchmark::State& state)
{
    Setup s;
    const TransportState position{};
    RunBlocks(state, s, [&] { return s.module->processor->ProcessAudioFrame(s.block, &s.rack, position); });
}
BENCHMARK(BM_ProcessorOnly)->Name("processor alone, 5 controllers moving");
} // namespace

int main(int argc, char** argv)
{
    return RunBenchmarksInTemporaryHome(argc, argv);
}
