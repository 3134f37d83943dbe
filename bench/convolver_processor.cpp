// The convolver processor's audio-thread call for one 128-sample stereo block
// at 48 kHz: a two-channel 2 s reverb response (two convolvers, tail stages on
// their background threads; waits at tail-block boundaries included) and a
// 485-sample cabinet at 44.1 kHz (one convolver while both inputs are equal,
// two when they differ).

#include "effects/convolution/ConvolverProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>

namespace
{
juce::AudioBuffer<float> Impulse(int channels, int length)
{
    juce::AudioBuffer<float> h(channels, length);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            h.setSample(c, i, dist(rng) * (float)std::exp(-6.9 * i / length));
    return h;
}

void Run(benchmark::State& state, const juce::AudioBuffer<float>& impulse, int impulseRate, bool sameInputs)
{
    ConvolverProcessor p(&impulse, impulseRate);
    p.setPlayConfigDetails(2, 2, 48000.0, 128);
    p.prepareToPlay(48000.0, 128);
    juce::AudioBuffer<float> buffer(2, 128);
    juce::MidiBuffer midi;
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    for (auto _ : state)
    {
        for (int i = 0; i < 128; ++i)
        {
            const float v = dist(rng);
            buffer.setSample(0, i, v);
            buffer.setSample(1, i, sameInputs ? v : dist(rng));
        }
        p.processBlock(buffer, midi);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
    state.SetItemsProcessed((int64_t)state.iterations() * 128);
}

void BM_Processor_Reverb2sStereo(benchmark::State& state)
{
    static const auto impulse = Impulse(2, 96000);
    Run(state, impulse, 48000, false);
}

void BM_Processor_CabinetSameInputs(benchmark::State& state)
{
    static const auto impulse = Impulse(1, 485);
    Run(state, impulse, 44100, true);
}

void BM_Processor_CabinetDifferentInputs(benchmark::State& state)
{
    static const auto impulse = Impulse(1, 485);
    Run(state, impulse, 44100, false);
}
} // namespace

BENCHMARK(BM_Processor_Reverb2sStereo)->UseRealTime();
BENCHMARK(BM_Processor_CabinetSameInputs);
BENCHMARK(BM_Processor_CabinetDifferentInputs);

BENCHMARK_MAIN();
