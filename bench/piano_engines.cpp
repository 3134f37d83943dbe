// The sampled piano engines' block call: 128 stereo frames at 48 kHz with 32
// voices sounding (a 32-note chord, struck again whenever a voice has ended,
// so every measured block renders all 32). allocs_per_block counts heap
// allocations of the measured calls; voices is the mean voice count. A
// 128-sample block at 48 kHz lasts 2,667 us.
#include "instruments/synths/mdaEPiano.h"
#include "instruments/synths/mdaPiano.h"
#include "tests/support/AllocationCounter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <benchmark/benchmark.h>

TONVIK_DEFINE_ALLOCATION_HOOKS

namespace
{
template <typename Engine>
void RunBlocks(benchmark::State& state)
{
    Engine engine;
    engine.SetSampleRate(48000.0f);
    juce::MidiBuffer chord;
    for (int i = 0; i < 32; ++i)
        chord.addEvent(juce::MidiMessage::noteOn(1, 36 + 2 * i, (juce::uint8)(60 + i)), 0);
    const juce::MidiBuffer none;
    float left[128];
    float right[128];
    int64_t allocations = 0;
    int64_t voices = 0;
    for (auto _ : state)
    {
        const tonvik::test::ScopedAllocationCount count;
        engine.Process(left, right, 128, engine.GetActiveVoices() < 32 ? chord : none);
        benchmark::DoNotOptimize(left);
        benchmark::DoNotOptimize(right);
        allocations += count.Allocations();
        voices += engine.GetActiveVoices();
    }
    const double blocks = static_cast<double>(state.iterations());
    state.counters["allocs_per_block"] = benchmark::Counter(static_cast<double>(allocations) / blocks);
    state.counters["voices"] = benchmark::Counter(static_cast<double>(voices) / blocks);
}

void BM_Piano(benchmark::State& state)
{
    RunBlocks<mdaPiano>(state);
}
BENCHMARK(BM_Piano)->Name("mdaPiano block, 32 voices");

void BM_EPiano(benchmark::State& state)
{
    RunBlocks<mdaEPiano>(state);
}
BENCHMARK(BM_EPiano)->Name("mdaEPiano block, 32 voices");
} // namespace

BENCHMARK_MAIN();
