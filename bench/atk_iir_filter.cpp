// The IIR core's filtering (feed-forward tap by tap, recursion four samples
// at a time) against the sample-by-sample direct form over the same
// coefficients and arrays, in ns per sample for 256-sample blocks: a 60 Hz
// order-2 high-pass and a 17 kHz order-3 low-pass at 88.2 kHz, as in the amp's
// chain.

#include "effects/atk/IIRFilter.h"
#include "effects/atk/InPointerFilter.h"
#include "effects/atk/OutPointerFilter.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{
constexpr std::size_t kBlock = 256;

template <typename Coefficients>
class BenchIIR : public ATK::IIRFilter<Coefficients>
{
public:
    // The filter's own block filtering on its current arrays.
    void Filter(std::size_t n) { this->ProcessImpl(n); }
    // y[k] = sum b[j] x[k-M+j] + sum a[j] y[k-N+j], one sample after the other,
    // on arrays with M and N samples of history in front.
    void DirectForm(const float* x, float* y, std::size_t n) const
    {
        const auto M = static_cast<int64_t>(this->inputOrder), N = static_cast<int64_t>(this->outputOrder);
        const float* b = this->coefficientsIn.Data();
        const float* a = this->coefficientsOut.Data();
        for (int64_t k = 0; k < static_cast<int64_t>(n); ++k)
        {
            float sum = 0;
            for (int64_t j = 0; j <= M; ++j)
                sum += b[j] * x[k - M + j];
            for (int64_t j = 0; j < N; ++j)
                sum += a[j] * y[k - N + j];
            y[k] = sum;
        }
    }
};

template <typename Coefficients>
void Configure(BenchIIR<Coefficients>& filter, int order)
{
    if (order == 2)
    {
        filter.SetInputSamplingRate(44100);
        filter.SetOrder(2);
        filter.SetCutFrequency(60);
    }
    else
    {
        filter.SetInputSamplingRate(88200);
        filter.SetOrder(3);
        filter.SetCutFrequency(17000);
    }
}

std::vector<float> Noise()
{
    std::mt19937 random(3);
    std::uniform_real_distribution<float> value(-1, 1);
    std::vector<float> x(kBlock);
    for (auto& v : x)
        v = value(random);
    return x;
}

template <typename Coefficients>
void FourSampleRecursion(benchmark::State& state)
{
    const auto x = Noise();
    std::vector<float> y(kBlock);
    BenchIIR<Coefficients> filter;
    Configure(filter, static_cast<int>(state.range(0)));
    ATK::InPointerFilter<float> in(1, false);
    ATK::OutPointerFilter<float> out(1, false);
    in.SetInputSamplingRate(filter.GetInputSamplingRate());
    out.SetInputSamplingRate(filter.GetInputSamplingRate());
    filter.SetInputPort(0, &in, 0);
    out.SetInputPort(0, &filter, 0);
    in.SetPointer(x.data(), kBlock);
    out.SetPointer(y.data(), kBlock);
    out.Process(kBlock); // makes and fills the arrays
    for (auto _ : state)
    {
        filter.Filter(kBlock);
        benchmark::DoNotOptimize(filter.GetOutputArray(0));
    }
    state.counters["ns_per_sample"] = benchmark::Counter(static_cast<double>(state.iterations() * kBlock),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

template <typename Coefficients>
void DirectForm(benchmark::State& state)
{
    const auto noise = Noise();
    BenchIIR<Coefficients> filter;
    Configure(filter, static_cast<int>(state.range(0)));
    std::vector<float> x(8 + kBlock), y(8 + kBlock);
    std::copy(noise.begin(), noise.end(), x.begin() + 8);
    for (auto _ : state)
    {
        filter.DirectForm(x.data() + 8, y.data() + 8, kBlock);
        std::copy(y.end() - 8, y.end(), y.begin()); // the history of the next block
        benchmark::DoNotOptimize(y.data());
    }
    state.counters["ns_per_sample"] = benchmark::Counter(static_cast<double>(state.iterations() * kBlock),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK_TEMPLATE(FourSampleRecursion, ATK::ButterworthHighPassCoefficients<float>)->Arg(2);
BENCHMARK_TEMPLATE(DirectForm, ATK::ButterworthHighPassCoefficients<float>)->Arg(2);
BENCHMARK_TEMPLATE(FourSampleRecursion, ATK::ButterworthLowPassCoefficients<float>)->Arg(3);
BENCHMARK_TEMPLATE(DirectForm, ATK::ButterworthLowPassCoefficients<float>)->Arg(3);

BENCHMARK_MAIN();
