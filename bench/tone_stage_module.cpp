// One 128-frame stereo block at 48 kHz (a block lasts 2,667 us) through the
// tone-stage module on its host's proxy API, at its defaults and at the
// heaviest preset (overdrive and mid band on), beside the bare processor on
// the same block.
#include "bench/support/EffectBlocks.h"
#include "bench/support/ModuleBlockInput.h"
#include "core/OndrelFrame.h"
#include "core/SignalBlock.h"
#include "modules/audio/GainProcessor.h"
#include "modules/audio/RerozIzevModule.h"
#include "framework/SecretModuleAPI.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
void ToneStageModule(benchmark::State& state)
{
    benchmodules::RateAPI parent(48000);
    SecretModuleAPI proxy(&parent, 5);
    RerozIzev::RerozIzevModule module(proxy, LoadData());
    if (state.range(0) != 0)
        for (int i : {0, 3, 6})
            module.modulations[i].SetValue(0.8);
    benchmodules::RunEffectBlocks(state, module, 48000, "ns per 128-frame block (budget 2,667,000)");
}
BENCHMARK(ToneStageModule)->Arg(0)->Arg(1);

void ToneStageProcessor(benchmark::State& state)
{
    RerozIzev::GainProcessor processor(48000);
    processor.setPlayConfigDetails(2, 2, 48000.0, 128);
    processor.prepareToPlay(48000.0, 128);
    processor.setCurrentProgram(6);
    float left[128], right[128];
    benchmodules::Noise noise(5);
    for (auto _ : state)
    {
        const float* in = noise.Next();
        std::copy(in, in + 128, left);
        processor.ProcessStereoBlock(128, left, right);
        benchmark::DoNotOptimize(right[127]);
    }
}
BENCHMARK(ToneStageProcessor);
} // namespace

BENCHMARK_MAIN();
