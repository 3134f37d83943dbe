// One 128-frame stereo block at 44.1 kHz (a block lasts 2,902 us) through
// "Chorus" and "Flanger" on their host's proxy API, with their construction
// values and with the knobs of the saved-patch example (Chorus DEPTH 0.70,
// RATE 0.20, DRY / WET 0.40; Flanger DEPTH 0.60, RATE 0.30, DRY / WET 0.50).
// The peer is the three bare chorus voices the chorus runs, without the block
// start and the mix.
#include "bench/support/EffectBlocks.h"
#include "bench/support/ModuleBlockInput.h"
#include "core/OndrelFrame.h"
#include "core/SignalBlock.h"
#include "effects/ATKChorusModule.h"
#include "effects/ATKMonoChorus.h"
#include "effects/MDAFlangerModule.h"
#include "framework/SecretModuleAPI.h"

#include <benchmark/benchmark.h>

#include <initializer_list>
#include <utility>

namespace
{
template <typename Module>
void RunEffect(benchmark::State& state, std::initializer_list<std::pair<int, double>> knobs)
{
    benchmodules::RateAPI parent(44100);
    SecretModuleAPI proxy(&parent, 5);
    Module effect(proxy);
    for (const auto& [index, value] : knobs)
        effect.SetParameter(index, value);
    parent.audio = parent.edit;
    benchmodules::RunEffectBlocks(state, effect, 44100, "ns per 128-frame stereo block");
}

void ChorusDefaults(benchmark::State& state)
{
    RunEffect<ATKChorusModule>(state, {});
}

void ChorusPatchKnobs(benchmark::State& state)
{
    RunEffect<ATKChorusModule>(
        state, {{ATKChorusModule::kDepth, 0.70}, {ATKChorusModule::kRate, 0.20}, {ATKChorusModule::kDryWet, 0.40}});
}

void FlangerDefaults(benchmark::State& state)
{
    RunEffect<MDAFlangerModule>(state, {});
}

void FlangerPatchKnobs(benchmark::State& state)
{
    RunEffect<MDAFlangerModule>(
        state, {{MDAFlangerModule::kDepth, 0.60}, {MDAFlangerModule::kRate, 0.30}, {MDAFlangerModule::kDryWet, 0.50}});
}

void ChorusVoicesPeer(benchmark::State& state)
{
    ATKMonoChorus voices[3] = {ATKMonoChorus(0, 44100), ATKMonoChorus(1, 44100), ATKMonoChorus(2, 44100)};
    for (int v = 0; v < 3; ++v)
    {
        voices[v].Build(44100);
        voices[v].modulationScale.offset = voices[v].modulationScale.volume =
            ATKChorusModule::BaseDelaySamples(v, 44100, 0.5f);
        voices[v].lowpass.cutoff = ATKChorusModule::WanderCutoff(v, 0.2f);
        voices[v].Prime();
    }
    float a[128], b[128], c[128];
    benchmodules::Noise noise(5);
    for (auto _ : state)
    {
        const float* in = noise.Next();
        voices[0].Run(in, a, 128);
        voices[2].Run(in, c, 128);
        voices[1].Run(in, b, 128);
        benchmark::DoNotOptimize(a[0] + b[0] + c[0]);
    }
    state.SetLabel("ns per 128-frame stereo block");
}
} // namespace

BENCHMARK(ChorusDefaults)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(ChorusPatchKnobs)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(ChorusVoicesPeer)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(FlangerDefaults)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(FlangerPatchKnobs)->Repetitions(5)->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
