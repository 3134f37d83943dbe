// Forward real FFT of the analysis sizes: the project's four-lane transform
// against FFTW (single precision, FFTW_MEASURE) and pocketfft in the same run.

#include "core/FFT.h"
#include "core/Pffft.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>
#include "core/PocketFFT.h"

#include <algorithm>
#include <complex>
#include <random>
#include <vector>

namespace
{
void fill(float* x, int n)
{
    std::mt19937 rng(42);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    for (int i = 0; i < n; ++i)
        x[i] = dist(rng);
}

// The core's ordered transform: samples in, packed spectrum out.
void BM_TonvikForward(benchmark::State& state)
{
    const int n = (int)state.range(0);
    PffftSetup* setup = PffftNewSetup(n, 0);
    AlignedFloatArray in((uint32_t)n), out((uint32_t)n);
    fill(in.data, n);
    for (auto _ : state)
    {
        PffftTransformOrdered(setup, in.data, out.data, nullptr, 0);
        benchmark::DoNotOptimize(out.data);
        benchmark::ClobberMemory();
    }
    PffftDestroySetup(setup);
}

// What the recognisers call per hop: transform plus 1024 magnitudes.
void BM_TonvikMagnitudes(benchmark::State& state)
{
    const int n = (int)state.range(0);
    PFFFT fft((uint32_t)n);
    AlignedFloatArray in((uint32_t)n);
    fill(in.data, n);
    std::vector<float> mag(std::min(1024, n / 2));
    for (auto _ : state)
    {
        fft.Magnitudes(in.data, mag.data(), (int)mag.size());
        benchmark::DoNotOptimize(mag.data());
        benchmark::ClobberMemory();
    }
}

void BM_FftwfForward(benchmark::State& state)
{
    const int n = (int)state.range(0);
    float* in = fftwf_alloc_real(n);
    fftwf_complex* out = fftwf_alloc_complex(n / 2 + 1);
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in, out, FFTW_MEASURE);
    fill(in, n);
    for (auto _ : state)
    {
        fftwf_execute(plan);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
}

// pocketfft's real plan, made once (its r2c front end would plan per call):
// an in-place transform in FFTPACK order, as close to the core as it gets.
void BM_PocketfftForward(benchmark::State& state)
{
    const size_t n = (size_t)state.range(0);
    pocketfft::detail::pocketfft_r<float> plan(n);
    std::vector<float> source(n), data(n);
    fill(source.data(), (int)n);
    for (auto _ : state)
    {
        std::copy(source.begin(), source.end(), data.begin());
        plan.exec(data.data(), 1.0f, true);
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
}
} // namespace

// The machine is shared: run with --benchmark_repetitions=N and
// --benchmark_enable_random_interleaving=true and compare the "min" rows.
static double minimum(const std::vector<double>& v)
{
    return *std::min_element(v.begin(), v.end());
}

#define FFT_SIZES ->Arg(1024)->Arg(4096)->Arg(8192)->Arg(32768)->ComputeStatistics("min", minimum)

BENCHMARK(BM_TonvikForward) FFT_SIZES;
BENCHMARK(BM_FftwfForward) FFT_SIZES;
BENCHMARK(BM_PocketfftForward) FFT_SIZES;
BENCHMARK(BM_TonvikMagnitudes)->Arg(8192)->Arg(32768)->ComputeStatistics("min", minimum);

BENCHMARK_MAIN();
