// The spectrum analyser and the filter tools, each beside a real peer in the
// same run:
// - DFTAnalyzer on one 256-sample block (256 bands of 43 Hz, windows of 1,020
//   samples at 44.1 kHz) against FFTW giving the same resolution per hop: a
//   Hann-windowed 1,024-point real FFT with magnitude and phase of 256 bins.
// - IirFilter::ProcessBlock on 256 samples against JUCE's dsp::IIR::Filter
//   (double) with the same coefficients: a fourth-order Butterworth low-pass
//   and the Hilbert transformer's eighth-order branch.
// - The warped all-pole run and the Hilbert frequency shift on 256 samples.
// A 256-sample block at 44.1 kHz lasts 5,805 us.
#include "bench/support/TemporaryHomeMain.h"
#include "core/OndrelFrame.h"
#include "framework/InstrumentKind.h"
#include "framework/ModuleAPI.h"
#include "framework/MotherModuleAPI.h"
#include "trackers/analysis/DFTAnalyzer.h"
#include "trackers/analysis/HilbertTransformer.h"
#include "trackers/analysis/IirFilter.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <complex>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr int kBlock = 256;
constexpr double kRate = 44100.0;

// The generator is seeded anew with 42 on each call, so runs repeat exactly and a shorter request
// is a prefix of a longer one: Noise(256) equals the first 256 samples of Noise(1024), which the
// FFT peer uses.
std::vector<float> Noise(int n)
{
    std::mt19937 rng(42);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> x(static_cast<size_t>(n));
    for (float& v : x)
        v = dist(rng);
    return x;
}

// Widens the float noise instead of drawing doubles, so the double-precision filters get the same
// sample values as the analysers.
std::vector<double> NoiseD(int n)
{
    const std::vector<float> f = Noise(n);
    return std::vector<double>(f.begin(), f.end());
}

// scipy.signal.butter(4, 0.2)
const std::vector<double> kButterB = {0.004824343357716228, 0.019297373430864913, 0.02894606014629737,
                                      0.019297373430864913, 0.004824343357716228};
// a[0] is already 1. Both lists add up to about 0.07719, so the gain at zero frequency, the sum of
// b over the sum of a, is 1.
const std::vector<double> kButterA = {1.0, -2.369513007182038, 2.313988414415879, -1.0546654058785672,
                                      0.18737949236818502};

// 0 selects the Butterworth pair and any other value the Hilbert branch. Both IIR benchmarks pass
// their argument here, which keeps the coefficients on the two sides identical.
void Design(int which, std::vector<double>& b, std::vector<double>& a)
{
    if (which == 0)
    {
        b = kButterB;
        a = kButterA;
        return;
    }
    HilbertBranchPolynomials(kHilbertBranchA, true, b, a);
}

void BM_DFTAnalyzerBlock(benchmark::State& state)
{
    MotherModuleAPI api(nullptr, "Tonvik", kInstrumentGuitar, 0);
    DFTAnalyzer analyser(api, 11025.0);
    analyser.Prepare(static_cast<int>(kRate), kBlock);
    const std::vector<float> x = Noise(kBlock);
    auto frame = std::make_unique<OndrelFrame>();
    for (auto _ : state)
    {
        // The same block goes in on every pass and the analyser is not rebuilt, so the time is
        // that of a running analyser without its set-up.
        analyser.AnalyseSamples(kBlock, x.data(), *frame);
        benchmark::DoNotOptimize(analyser.GetMagnitudes());
        benchmark::ClobberMemory();
    }
}

// The peer: what an FFT analyser of the same resolution does per hop.
void BM_FftwSameResolution(benchmark::State& state)
{
    // With 1,024 points a bin is 44,100 / 1,024 = 43.07 Hz wide, so the 256 bins read below reach
    // up to about 11,025 Hz, the figure given to DFTAnalyzer.
    constexpr int n = 1024;
    float* in = fftwf_alloc_real(n);
    // A real transform of n points writes n / 2 + 1 = 513 complex bins, so they all need room
    // although the loop reads just the first 256.
    fftwf_complex* out = fftwf_alloc_complex(n / 2 + 1);
    // FFTW_MEASURE overwrites both arrays while planning, so the plan is made before any samples
    // go in. It stays bound to these two arrays.
    const fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in, out, FFTW_MEASURE);
    const std::vector<float> x = Noise(n);
    std::vector<float> window(n), magnitudes(256), phases(256);
    // Dividing by n instead of n - 1 gives the periodic Hann window: 0 at i = 0 and 1 at i = 512,
    // with no second zero at the end.
    for (int i = 0; i < n; ++i)
        window[static_cast<size_t>(i)] = 0.5f - 0.5f * std::cos(2.0f * 3.14159265f * static_cast<float>(i) / n);
    for (auto _ : state)
    {
        for (int i = 0; i < n; ++i)
            in[i] = x[static_cast<size_t>(i)] * window[static_cast<size_t>(i)];
        fftwf_execute(plan);
        for (int k = 0; k < 256; ++k)
        {
            magnitudes[static_cast<size_t>(k)] = std::sqrt(out[k][0] * out[k][0] + out[k][1] * out[k][1]);
            phases[static_cast<size_t>(k)] = std::atan2(out[k][1], out[k][0]);
        }
        benchmark::DoNotOptimize(magnitudes.data());
        benchmark::DoNotOptimize(phases.data());
        benchmark::ClobberMemory();
    }
    // The plan refers to both buffers, so it goes first; memory from the fftwf_alloc calls must be
    // returned through fftwf_free.
    fftwf_destroy_plan(plan);
    fftwf_free(out);
    fftwf_free(in);
}

void BM_IirFilterBlock(benchmark::State& state)
{
    std::vector<double> b, a;
    Design(static_cast<int>(state.range(0)), b, a);
    auto filter =
        IirFilter::FromPolynomials(b.data(), static_cast<int>(b.size()), a.data(), static_cast<int>(a.size()));
    const std::vector<double> x = NoiseD(kBlock);
    std::vector<double> y(kBlock);
    // The filter is given raw pointers, so x and y must stay alive and unresized while it runs.
    filter->input = x.data();
    filter->output = y.data();
    for (auto _ : state)
    {
        filter->ProcessBlock(kBlock);
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel(state.range(0) == 0 ? "Butterworth 4" : "Hilbert branch (nb 10, na 8)");
}

// JUCE's filter wants equal numerator and denominator lengths.
template <size_t N>
juce::dsp::IIR::Coefficients<double>::Ptr JuceCoefficients(std::vector<double> b, std::vector<double> a)
{
    // N counts both lists together, a[0] included: N = 10 gives order 4 with five coefficients
    // each, N = 20 gives order 9 with ten each. The resizes pad a shorter list with zeros, which
    // leaves the response unchanged, but would cut a longer one, so N must be chosen to fit.
    const size_t order = N / 2 - 1;
    b.resize(order + 1, 0.0);
    a.resize(order + 1, 0.0);
    std::array<double, N> values{};
    for (size_t k = 0; k <= order; ++k)
    {
        values[k] = b[k];
        // The denominator starts at index order + 1, which is 5 for N = 10. JUCE divides the other
        // coefficients by that a[0] itself.
        values[order + 1 + k] = a[k];
    }
    return new juce::dsp::IIR::Coefficients<double>(values);
}

void BM_JuceIirFilterBlock(benchmark::State& state)
{
    std::vector<double> b, a;
    Design(static_cast<int>(state.range(0)), b, a);
    juce::dsp::IIR::Filter<double> filter(state.range(0) == 0 ? JuceCoefficients<10>(b, a)
                                                              : JuceCoefficients<20>(b, a));
    filter.prepare({kRate, kBlock, 1});
    const std::vector<double> x = NoiseD(kBlock);
    std::vector<double> y(kBlock);
    for (auto _ : state)
    {
        const double* in[] = {x.data()};
        double* out[] = {y.data()};
        // Audio blocks are views that own no samples, so building them on each pass allocates
        // nothing.
        juce::dsp::AudioBlock<const double> input(in, 1, kBlock);
        juce::dsp::AudioBlock<double> output(out, 1, kBlock);
        filter.process(juce::dsp::ProcessContextNonReplacing<double>(input, output));
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel(state.range(0) == 0 ? "Butterworth 4" : "Hilbert branch (nb 10, na 8)");
}

void BM_IirFilterWarped(benchmark::State& state)
{
    std::vector<double> b, a;
    HilbertBranchPolynomials(kHilbertBranchB, false, b, a);
    auto filter =
        IirFilter::FromPolynomials(b.data(), static_cast<int>(b.size()), a.data(), static_cast<int>(a.size()));
    filter->InitWithPoles();
    const double radius = 0.2, angle = 0.1;
    // Both factors are passed by address, so these locals have to outlive the processing loop.
    filter->radiusFactor = &radius;
    filter->angleFactor = &angle;
    const std::vector<double> x = NoiseD(kBlock);
    std::vector<double> y(kBlock);
    filter->input = x.data();
    filter->output = y.data();
    for (auto _ : state)
    {
        filter->ProcessWarped(kBlock);
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
}

void BM_FrequencyShift(benchmark::State& state)
{
    auto t = init_hilbert(kBlock, kRate);
    const std::vector<double> x = NoiseD(kBlock);
    std::vector<double> y(kBlock);
    for (auto _ : state)
    {
        // FrequencyShift works in place, so y is refilled first; otherwise each pass would shift
        // the result of the previous one. The copy is timed too, but y already has the right size,
        // so nothing is allocated.
        y = x;
        FrequencyShift(t.get(), y.data(), 100.0);
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
}
} // namespace

BENCHMARK(BM_DFTAnalyzerBlock)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FftwSameResolution)->Unit(benchmark::kMicrosecond);
// The arguments match those of the JUCE benchmark below, so rows with the same number compare the
// same filter.
BENCHMARK(BM_IirFilterBlock)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JuceIirFilterBlock)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IirFilterWarped)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrequencyShift)->Unit(benchmark::kMicrosecond);

// The analyser's module API opens the user data folder: a temporary one.
int main(int argc, char** argv)
{
    return RunBenchmarksInTemporaryHome(argc, argv);
}
