// One 128-frame stereo block at 44.1 kHz (a block lasts 2,902 us) through the
// "Delay" module with its defaults (500 ms, feedback 0.25, fully wet) on its
// host's proxy API, and with DRY / WET at 0.5 and SLAPBACK at 1. The peer is
// the two bare delay units the module runs, without the block start (hand-
// over check, settings into the lines) and the mix.
#include "bench/support/EffectBlocks.h"
#include "bench/support/ModuleBlockInput.h"
#include "core/OndrelFrame.h"
#include "core/SignalBlock.h"
#include "effects/ATKDelayModule.h"
#include "effects/ATKMonoDelay.h"
#include "framework/SecretModuleAPI.h"

#include <benchmark/benchmark.h>

namespace
{
void RunDelay(benchmark::State& state, double dryWet, double slapback)
{
    benchmodules::RateAPI parent(44100);
    SecretModuleAPI proxy(&parent, 5);
    ATKDelayModule delay(proxy, LoadData());
    delay.SetParameter(ATKDelayModule::kDryWet, dryWet);
    delay.SetParameter(ATKDelayModule::kSlapback, slapback);
    parent.audio = parent.edit; // DRY / WET reaches the audio table
    benchmodules::RunEffectBlocks(state, delay, 44100, "ns per 128-frame stereo block");
}

void DelayModuleDefaults(benchmark::State& state)
{
    RunDelay(state, 1.0, 0.0);
}

void DelayModuleHalfWetSlapback(benchmark::State& state)
{
    RunDelay(state, 0.5, 1.0);
}

void DelayUnitsPeer(benchmark::State& state)
{
    ATKMonoDelay left, right;
    for (ATKMonoDelay* unit : {&left, &right})
    {
        unit->Build(44100);
        unit->delayLine->SetBlend(1.0f);
        unit->delayLine->SetDelay(22050);
        unit->delayLine->SetFeedback(0.25f);
        unit->delayLine->SetFeedforward(0.0f);
        unit->Prime();
    }
    benchmodules::RunStereoPeerBlocks(state, left, right);
}
} // namespace

BENCHMARK(DelayModuleDefaults)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(DelayModuleHalfWetSlapback)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(DelayUnitsPeer)->Repetitions(5)->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
