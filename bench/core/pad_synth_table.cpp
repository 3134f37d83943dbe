// The wobble noise table (262,144 points, one harmonic) made by PadSynthTable,
// against FFTW's double-precision complex-to-real plan and execution of the
// same size on the same spectrum: the inverse transform is the one step both
// do, the table adds the band profile, the phases and the scaling.
#include "core/PadSynthTable.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <memory>
#include <vector>

namespace
{
void BM_PadSynthNoiseTable(benchmark::State& state)
{
    auto table = std::make_unique<PadSynthTable>();
    std::vector<double> out(PadSynthTable::kSize);
    for (auto _ : state)
    {
        table->Generate(172.265625, {PadSynthTable::Harmonic{1.0f, 0.001f, 1200.0f}}, 1.0, 1.0, out.data());
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_PadSynthNoiseTable)->Unit(benchmark::kMillisecond);

void BM_PadSynthTableWithPlan(benchmark::State& state)
{
    // What the module's constructor pays: plan, buffers and table.
    std::vector<double> out(PadSynthTable::kSize);
    for (auto _ : state)
    {
        PadSynthTable table;
        table.Generate(172.265625, {PadSynthTable::Harmonic{1.0f, 0.001f, 1200.0f}}, 1.0, 1.0, out.data());
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_PadSynthTableWithPlan)->Unit(benchmark::kMillisecond);

void BM_FftwComplexToRealPlanAndExecute(benchmark::State& state)
{
    auto table = std::make_unique<PadSynthTable>();
    std::vector<double> out(PadSynthTable::kSize);
    table->Generate(172.265625, {PadSynthTable::Harmonic{1.0f, 0.001f, 1200.0f}}, 1.0, 1.0, out.data());
    fftw_complex* in = fftw_alloc_complex(PadSynthTable::kBins + 1);
    double* result = fftw_alloc_real(PadSynthTable::kSize);
    for (auto _ : state)
    {
        const fftw_plan plan = fftw_plan_dft_c2r_1d(PadSynthTable::kSize, in, result, FFTW_ESTIMATE);
        for (int i = 0; i <= PadSynthTable::kBins; ++i)
        {
            in[i][0] = table->Spectrum()[i].real();
            in[i][1] = table->Spectrum()[i].imag();
        }
        fftw_execute(plan);
        fftw_destroy_plan(plan);
        benchmark::DoNotOptimize(result);
    }
    fftw_free(result);
    fftw_free(in);
}
BENCHMARK(BM_FftwComplexToRealPlanAndExecute)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
