// One 128-frame block of the DX10 FM engine with all eight voices sounding
// (held notes, vibrato and mod-wheel on), at 44.1 and 48 kHz. Budget: a
// 128-frame block at 48 kHz lasts 2.67 ms; the counter budget_percent is the
// share of it one block takes.
#include "bench/support/EngineBlock.h"
#include "instruments/synths/DX10.h"

#include <benchmark/benchmark.h>

namespace
{
void BM_DX10_EightVoicesBlock(benchmark::State& state)
{
    const float rate = (float)state.range(0);
    DX10 synth;
    synth.programs[0].params[1] = 0.99f; // no decay while held
    synth.programs[0].params[10] = 0.5f; // vibrato
    synth.SetSampleRate(rate);
    juce::MidiBuffer notes;
    notes.addEvent(juce::MidiMessage::controllerEvent(1, 1, 64), 0);
    for (int i = 0; i < DX10::kNumVoices; ++i)
        notes.addEvent(juce::MidiMessage::noteOn(1, 48 + 3 * i, (juce::uint8)100), 0);
    benchengine::RunEngineBlocks(state, synth, notes);
}
BENCHMARK(BM_DX10_EightVoicesBlock)->Arg(44100)->Arg(48000)->Unit(benchmark::kNanosecond);
} // namespace

BENCHMARK_MAIN();
