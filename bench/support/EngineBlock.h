#pragma once

// The block loop of the synth engine benchmarks (DX10, JX10): the notes go in
// with a first block, then each iteration renders one 128-frame block without
// MIDI. Reports budget_percent, the CPU time of a block as a share of the
// 2.67 ms a block lasts at 48 kHz, and fails the run if voices fell silent.
#include <juce_audio_basics/juce_audio_basics.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace benchengine
{
template <typename Engine>
void RunEngineBlocks(benchmark::State& state, Engine& synth, const juce::MidiBuffer& notes)
{
    std::vector<float> left(128), right(128);
    float* outputs[2] = {left.data(), right.data()};
    synth.Process(nullptr, outputs, 128, notes);
    const juce::MidiBuffer none;
    for (auto _ : state)
    {
        synth.Process(nullptr, outputs, 128, none);
        benchmark::DoNotOptimize(left.data());
    }
    if (synth.activeVoices != Engine::kNumVoices)
        state.SkipWithError("voices fell silent");
    // CPU time per block as a percentage of the 2.67 ms a block lasts at 48 kHz.
    state.counters["budget_percent"] = benchmark::Counter((double)state.iterations() * 2.67e-5,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed((int64_t)state.iterations() * 128);
}
} // namespace benchengine
