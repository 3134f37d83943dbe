// The MIDI device module's MIDI-domain pass per block with 8 held notes, the
// three panel rows' controllers moving every block and two tracked voices
// coming from the rack: draining the MIDI FIFO, advancing the voices, the two
// 128 x 64 history shifts and the merge with the rack's voices. Beside it the
// processor alone (no merge) and the two history shifts alone, as plain
// memmoves of the same tables. The three controller messages are pushed
// inside the measured loop (as the MIDI input thread would, here on the same
// thread); allocs_per_block counts heap allocations of the measured calls. A 128-sample block at 48 kHz lasts 2,667 us.
#include "bench/support/NoMidiInputs.h"
#include "bench/support/QuietLogger.h"
#include "bench/support/TemporaryHomeMain.h"
#include "core/OndrelFrame.h"
#include "engine/OndrelEngine.h"
#include "framework/InstrumentKind.h"
#include "framework/MotherModuleAPI.h"
#include "io/MIDIDeviceModule.h"
#include "io/MIDIDeviceModuleProcessor.h"
#include "io/MidiInputPorts.h"
#include "tests/support/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

TONVIK_DEFINE_ALLOCATION_HOOKS

namespace
{
void SetCounters(benchmark::State& state, int64_t allocations)
{
    state.counters["allocs_per_block"] =
        benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(state.iterations()));
}

struct Setup
{
    MotherModuleAPI api{nullptr, "Tonvik", kInstrumentGuitar, 0};
    QuietLogger logger;
    OndrelEngine engine{logger};
    NoMidiInputs inputs;
    std::unique_ptr<MIDIDeviceModule> module;
    OndrelFrame rack;
    int value = 0;

    Setup()
    {
        module = std::make_unique<MIDIDeviceModule>(api, engine, LoadData{}, inputs);
        rack.durationInMs = 128.0f / 48.0f;
        for (int v = 0; v < 2; ++v)
            rack.notes.AppendVoice()->Start(v + 1, 40 + 7 * v, 40.0f + 7.0f * float(v), 90.0f, 0.5f, 0, 0);
        for (int k = 0; k < 8; ++k)
            module->handleIncomingMidiMessage(nullptr, juce::MidiMessage::noteOn(1, 48 + 3 * k, juce::uint8(100)));
        module->ProcessNoteFrame(&rack); // the notes start outside the count
    }
    // The three rows' controllers (64, 1, 2) move once per block.
    void MoveControllers()
    {
        value = (value + 1) % 128;
        for (int cc : {64, 1, 2})
            module->handleIncomingMidiMessage(nullptr, juce::MidiMessage::controllerEvent(1, cc, value));
    }
    void AgeRack()
    {
        for (int i = 0; i < rack.notes.count; ++i)
        {
            FrameVoice& v = rack.notes.voices[i];
            v.PushFrame(v.pitch.Newest(), 90.0f, 0.5f, rack.durationInMs);
        }
    }
};

// Blocks of `pass` after the three controllers moved, counting allocations.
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
    SetCounters(state, allocations);
}

void BM_ModulePass(benchmark::State& state)
{
    Setup s;
    RunBlocks(state, s, [&] {
        s.AgeRack();
        return s.module->ProcessNoteFrame(&s.rack);
    });
}
BENCHMARK(BM_ModulePass)->Name("MIDI Device pass, 8 notes + 2 rack voices, 3 controllers");

void BM_ProcessorOnly(benchmark::State& state)
{
    Setup s;
    RunBlocks(state, s, [&] { return s.module->processor->ProcessNoteFrame(nullptr); });
}
BENCHMARK(BM_ProcessorOnly)->Name("processor alone, 8 notes, 3 controllers");

void BM_HistoryShifts(benchmark::State& state)
{
    static float values[128][64], latches[128][64];
    for (auto _ : state)
    {
        for (int c = 0; c < 128; ++c)
        {
            std::memmove(values[c], values[c] + 1, 63 * sizeof(float));
            values[c][63] = float(c);
            std::memmove(latches[c], latches[c] + 1, 63 * sizeof(float));
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_HistoryShifts)->Name("two 128 x 64 history shifts alone");
} // namespace

int main(int argc, char** argv)
{
    return RunBenchmarksInTemporaryHome(argc, argv);
}
