// Cost of the signal block's in-place conversions, the round trips the player
// and the output stage make every block.
#include "core/SignalBlock.h"

#include <benchmark/benchmark.h>

#include <vector>

static void BM_StereoToMono(benchmark::State& state)
{
    // The block holds 128 frames, and the 256-float buffer covers that. One buffer serves as both
    // the left and the right channel.
    SignalBlock block(128);
    block.Reserve();
    std::vector<float> x(256, 0.5f);
    for (auto _ : state)
    {
        // AsMono converts the block in place, so it is refilled as stereo on every pass; otherwise
        // later passes would start from mono. The refill is part of the measured time.
        block.SetStereo(x.data(), x.data());
        benchmark::DoNotOptimize(block.AsMono()->samples[0]);
    }
}
BENCHMARK(BM_StereoToMono);

static void BM_BusesToStereo(benchmark::State& state)
{
    SignalBlock block(128);
    block.Reserve();
    for (auto _ : state)
    {
        block.AsStereoBuses();
        benchmark::DoNotOptimize(block.AsStereo()->left[0]);
        // Clearing drops the stereo result, so the next pass starts again from an emptied block.
        block.Clear();
    }
}
BENCHMARK(BM_BusesToStereo);

static void BM_FadeInOut(benchmark::State& state)
{
    SignalBlock block(128);
    std::vector<float> x(256, 1.0f);
    // Filled once outside the loop, so each pass fades what the previous one left.
    block.SetStereo(x.data(), x.data());
    for (auto _ : state)
    {
        block.FadeIn();
        block.FadeOut();
        benchmark::DoNotOptimize(block.Stereo()->left[0]);
    }
}
BENCHMARK(BM_FadeInOut);

BENCHMARK_MAIN();
