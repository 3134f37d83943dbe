// One 128-frame block of the DX10 FM engine with all eight voices sounding
// (held notes, vibrato and mod-wheel on), at 44.1 and 48 kHz. Budget: a
// 128-frame block at 48 kHz lasts 2.67 ms; the counter budget_percent is the
// share of it one block takes.
#include "instruments/synths/DX10.h"

#include <benchmark/benchmark.h>

#include <vector>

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
    std::vector<float> left(128), right(128);
    float* outputs[2] = {left.data(), right.data()};
    synth.Process(nullptr, outputs, 128, notes);
    const juce::MidiBuffer none;
    for (auto _ : state)
    {
        synth.Process(nullptr, outputs, 128, none);
        benchmark::DoNotOptimize(left.data());
    }
    if (synth.activeVoices != DX10::kNumVoices)
        state.SkipWithError("voices fell silent");
    // CPU time per block as a percentage of the 2.67 ms a block lasts at 48 kHz.
    state.counters["budget_percent"] = benchmark::Counter((double)state.iterations() * 2.67e-5,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed((int64_t)state.iterations() * 128);
}
BENCHMARK(BM_DX10_EightVoicesBlock)->Arg(44100)->Arg(48000)->Unit(benchmark::kNanosecond);
} // namespace

BENCHMARK_MAIN();
