// One 128-frame block of the JX10 engine with all eight voices sounding
// (held notes on eight channels, each with its own bend, noise, filter
// envelope and LFO on), at 44.1 and 48 kHz. Budget: a 128-frame block at
// 48 kHz lasts 2.67 ms; the counter budget_percent is the share of it one
// block takes.
#include "bench/support/EngineBlock.h"
#include "instruments/synths/JX10.h"

#include <benchmark/benchmark.h>

namespace
{
void BM_JX10_EightVoicesBlock(benchmark::State& state)
{
    const float rate = (float)state.range(0);
    JX10 synth;
    synth.currentProgram = 26; // "Synth Strings": both oscillators, noise, vibrato, full sustain
    synth.SetSampleRate(rate);
    juce::MidiBuffer notes;
    for (int i = 0; i < JX10::kNumVoices; ++i)
    {
        notes.addEvent(juce::MidiMessage::pitchWheel(i + 2, 8192 + 100 * i), 0);
        notes.addEvent(juce::MidiMessage::noteOn(i + 2, 48 + 3 * i, (juce::uint8)100), 0);
    }
    benchengine::RunEngineBlocks(state, synth, notes);
}
BENCHMARK(BM_JX10_EightVoicesBlock)->Arg(44100)->Arg(48000)->Unit(benchmark::kNanosecond);
} // namespace

BENCHMARK_MAIN();
