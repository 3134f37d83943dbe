// One 128-frame stereo block at 44.1 kHz (a block lasts 2,902 us) through the
// cabinet module (default cabinet, 485 samples) and the reverb module (default
// room, 2 x 19,456 samples, DRY / WET 0.5), each on its host's proxy API. The
// peer of each is the bare convolver processor on the same response, so the
// difference is what the module adds (hand-over check, stereo copy, mix).
#include "bench/support/ModuleBlockInput.h"
#include "core/OndrelFrame.h"
#include "core/SignalBlock.h"
#include "effects/convolution/ConvolverModule.h"
#include "effects/convolution/ReverbImpulseFromSeed.h"
#include "effects/convolution/ReverbModule.h"
#include "framework/SecretModuleAPI.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
void RunModule(benchmark::State& state, OndrelModule& module)
{
    SignalBlock block(128);
    block.Reserve();
    OndrelFrame frame;
    benchmodules::Noise noise(3);
    for (auto _ : state)
    {
        const float* in = noise.Next();
        block.SetStereo(in, in);
        benchmark::DoNotOptimize(module.ProcessAudioFrame(block, &frame));
    }
    state.SetLabel("ns per 128-frame block");
}

void RunProcessor(benchmark::State& state, const juce::AudioBuffer<float>& impulse)
{
    ConvolverProcessor p(&impulse, 44100);
    p.setPlayConfigDetails(2, 2, 44100.0, 128);
    p.prepareToPlay(44100.0, 128);
    juce::AudioBuffer<float> buffer(2, 128);
    juce::MidiBuffer midi;
    benchmodules::Noise noise(3);
    for (auto _ : state)
    {
        const float* in = noise.Next();
        buffer.copyFrom(0, 0, in, 128);
        buffer.copyFrom(1, 0, in, 128);
        p.processBlock(buffer, midi);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
}

void CabinetModule(benchmark::State& state)
{
    benchmodules::RateAPI parent(44100);
    SecretModuleAPI proxy(&parent, 5);
    ConvolverModule cabinet(proxy, LoadData());
    RunModule(state, cabinet);
}

void CabinetProcessorPeer(benchmark::State& state)
{
    juce::AudioBuffer<float> impulse;
    ConvolverModule::GenerateCabinet(1, ConvolverModule::kDefaultSeed, impulse);
    RunProcessor(state, impulse);
}

void ReverbModuleBlock(benchmark::State& state)
{
    benchmodules::RateAPI parent(44100);
    SecretModuleAPI proxy(&parent, 5);
    ReverbModule reverb(proxy, LoadData());
    parent.audio = parent.edit; // DRY / WET 0.5 reaches the audio table
    RunModule(state, reverb);
}

void ReverbProcessorPeer(benchmark::State& state)
{
    juce::AudioBuffer<float> impulse;
    ReverbImpulseFromSeed(ReverbModule::kDefaultSeed, impulse);
    RunProcessor(state, impulse);
}

void ReverbSynthesis(benchmark::State& state)
{
    juce::AudioBuffer<float> impulse;
    for (auto _ : state)
    {
        ReverbImpulseFromSeed(ReverbModule::kDefaultSeed, impulse);
        benchmark::DoNotOptimize(impulse.getReadPointer(0));
    }
    state.SetLabel("default room, 2 x 19456 samples (GENERATE, render thread)");
}
} // namespace

BENCHMARK(CabinetModule)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(CabinetProcessorPeer)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(ReverbModuleBlock)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(ReverbProcessorPeer)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(ReverbSynthesis)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
