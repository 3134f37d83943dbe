// The amp's oversampled stages, per 256-sample block at 2 x 48 kHz: the
// class-A transistor and the triode (Newton-solved per sample) with a plucked
// guitar-like note at the amp's input gains 1, 13.5 and 101 (drive 0, 0.5 and
// 1), and the oversampler (128 samples in, 256 out), the cubic shaper and the
// decimator (256 in, 128 out). newton_steps_per_sample is the mean number of
// Newton steps of all blocks (the transistor's linearised estimate not
// counted), unconverged_per_block the samples that kept the previous
// state; allocs_after_first_block counts heap allocations of every measured
// block (the first block, which makes the arrays, runs before). A block at
// 96 kHz lasts 2,667 us.
#include "effects/atk/DecimationFilter.h"
#include "effects/atk/InPointerFilter.h"
#include "effects/atk/OversamplingFilter.h"
#include "effects/atk/TanhFilter.h"
#include "effects/atk/TransistorClassAFilter.h"
#include "effects/atk/Triode2Filter.h"
#include "tests/support/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

TONVIK_DEFINE_ALLOCATION_HOOKS

namespace
{
constexpr int64_t kHostRate = 48000;
constexpr int64_t kStageRate = 2 * kHostRate;
constexpr std::size_t kBlock = 256;

// One second of a plucked A2 (eight harmonics falling as 1/h, decaying and
// struck again every half second), peaking near 0.25, at `rate`, times gain.
std::vector<float> Pluck(double gain, int64_t rate)
{
    std::vector<float> x(static_cast<std::size_t>(rate));
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        const double t = std::fmod(static_cast<double>(i) / static_cast<double>(rate), 0.5);
        double sum = 0;
        for (int h = 1; h <= 8; ++h)
            sum += std::sin(2 * M_PI * 110 * h * t) / h;
        x[i] = static_cast<float>(gain * 0.15 * std::exp(-3 * t) * sum);
    }
    return x;
}

// Runs `filter` fed from `x` (at `inRate`) block after block, `out` samples
// per block, after one block outside the measurement.
template <typename Filter>
void RunBlocks(benchmark::State& state, Filter& filter, int64_t inRate, int64_t outRate, const std::vector<float>& x,
               std::size_t out)
{
    ATK::InPointerFilter<float> in(1, false);
    in.SetInputSamplingRate(inRate);
    filter.SetInputSamplingRate(inRate);
    filter.SetOutputSamplingRate(outRate);
    filter.SetInputPort(0, &in, 0);
    const std::size_t read = out * static_cast<std::size_t>(inRate) / static_cast<std::size_t>(outRate);
    std::size_t offset = 0;
    const auto next = [&] {
        if (offset + read > x.size())
            offset = 0;
        in.SetPointer(x.data() + offset, read);
        offset += read;
        filter.Process(out);
    };
    next();
    int64_t allocations = 0;
    for (auto _ : state)
    {
        const tonvik::test::ScopedAllocationCount count;
        next();
        benchmark::DoNotOptimize(filter.GetOutputArray(0));
        allocations += count.Allocations();
    }
    state.counters["allocs_after_first_block"] = benchmark::Counter(static_cast<double>(allocations));
}

// range(0): the input gain times 10.
template <typename Stage>
void CircuitStage(benchmark::State& state)
{
    const double gain = static_cast<double>(state.range(0)) / 10;
    const std::vector<float> x = Pluck(gain, kStageRate);
    Stage stage;
    RunBlocks(state, stage, kStageRate, kStageRate, x, kBlock);
    const ATK::NewtonStatistics& totals = stage.GetNewtonStatistics();
    // Everything since the rate was set, the unmeasured first block included.
    state.counters["newton_steps_per_sample"] =
        benchmark::Counter(static_cast<double>(totals.steps) / static_cast<double>(totals.samples));
    state.counters["unconverged_per_block"] =
        benchmark::Counter(static_cast<double>(totals.unconverged) * kBlock / static_cast<double>(totals.samples));
}

void Oversampler(benchmark::State& state)
{
    ATK::OversamplingFilter<float, ATK::Oversampling6points5order_2<float>> filter;
    RunBlocks(state, filter, kHostRate, kStageRate, Pluck(1, kHostRate), kBlock);
}

void Shaper(benchmark::State& state)
{
    TanhFilter<double> filter;
    RunBlocks(state, filter, kStageRate, kStageRate, Pluck(1, kStageRate), kBlock);
}

void Decimator(benchmark::State& state)
{
    ATK::DecimationFilter<float> filter;
    RunBlocks(state, filter, kStageRate, kHostRate, Pluck(1, kStageRate), kBlock / 2);
}
} // namespace

BENCHMARK_TEMPLATE(CircuitStage, ATK::TransistorClassAFilter<double>)->Arg(10)->Arg(135)->Arg(1010);
BENCHMARK_TEMPLATE(CircuitStage, ATK::Triode2Filter<double, ATK::DempwolfTriodeFunction<double>>)
    ->Arg(10)
    ->Arg(135)
    ->Arg(1010);
BENCHMARK(Oversampler);
BENCHMARK(Shaper);
BENCHMARK(Decimator);

BENCHMARK_MAIN();
