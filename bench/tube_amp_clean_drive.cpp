// One 128-frame stereo block at 48 kHz (a block lasts 2,667 us) through
// "Tube Amp" (the triode chain, 2x oversampled, at drive 0.5 and at full
// drive) and through "Clean Drive" (2x oversampled first-order anti-aliased
// clip, at its default and at full drive), each on its host's proxy API.
// The peer of the amp is its two bare chains without the gains and the block
// start; the clippers alone show what the anti-aliasing costs per block of
// 256 oversampled samples.
#include "bench/support/EffectBlocks.h"
#include "bench/support/ModuleBlockInput.h"
#include "core/OndrelFrame.h"
#include "core/SignalBlock.h"
#include "effects/amp/AmpSetup.h"
#include "effects/amp/PreAmpModule.h"
#include "effects/overdrive/HardClip.h"
#include "effects/overdrive/OverdriveModule.h"
#include "framework/SecretModuleAPI.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
constexpr int kRate = 48000;

void RunTubeAmp(benchmark::State& state, double drive)
{
    benchmodules::RateAPI parent(kRate);
    SecretModuleAPI proxy(&parent, 5);
    PreAmpModule amp(proxy, AmpSetup::kTriode, LoadData());
    amp.SetParameter(PreAmpModule::kDrive, drive);
    benchmodules::RunEffectBlocks(state, amp, kRate, "ns per 128-frame stereo block; budget 2,666,667 ns");
}

void TubeAmpHalfDrive(benchmark::State& state)
{
    RunTubeAmp(state, 0.5);
}

void TubeAmpFullDrive(benchmark::State& state)
{
    RunTubeAmp(state, 1.0);
}

void TubeAmpChainsPeer(benchmark::State& state)
{
    AmpSetup left(AmpSetup::kTriode, kRate, 2), right(AmpSetup::kTriode, kRate, 2);
    left.Prime();
    right.Prime();
    benchmodules::RunStereoPeerBlocks(state, left, right);
}

void RunCleanDrive(benchmark::State& state, double drive)
{
    benchmodules::RateAPI parent(kRate);
    SecretModuleAPI proxy(&parent, 5);
    OverdriveModule overdrive(proxy);
    overdrive.modulations[OverdriveModule::kDrive].SetValue(drive);
    parent.audio = parent.edit; // DRIVE reaches the audio table
    // The first block makes the stage.
    benchmodules::RunEffectBlocks(state, overdrive, kRate, "ns per 128-frame stereo block; budget 2,666,667 ns", true);
}

void CleanDriveDefault(benchmark::State& state)
{
    RunCleanDrive(state, 0.1);
}

void CleanDriveFullDrive(benchmark::State& state)
{
    RunCleanDrive(state, 1.0);
}

template <typename Clipper>
void ClipperBlock(benchmark::State& state)
{
    Clipper clipper;
    clipper.Reset(2.0 * kRate, 256);
    std::vector<float> x(256);
    benchmodules::Noise noise(7);
    for (auto _ : state)
    {
        const float* in = noise.Next();
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = 20.0f * in[i % 128];
        clipper.ProcessBlock(x.data(), static_cast<int>(x.size()));
        benchmark::DoNotOptimize(x[0]);
    }
    state.SetLabel("ns per 256 oversampled samples");
}

void PlainClipBlock(benchmark::State& state)
{
    ClipperBlock<HardClip<StandardNL>>(state);
}

void FirstOrderClipBlock(benchmark::State& state)
{
    ClipperBlock<HardClip<ADAA1>>(state);
}

void SecondOrderClipBlock(benchmark::State& state)
{
    ClipperBlock<HardClip<ADAA2>>(state);
}
} // namespace

BENCHMARK(TubeAmpHalfDrive)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(TubeAmpFullDrive)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(TubeAmpChainsPeer)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(CleanDriveDefault)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(CleanDriveFullDrive)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(PlainClipBlock)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(FirstOrderClipBlock)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(SecondOrderClipBlock)->Repetitions(5)->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
