// Zero-latency partitioned convolution per 128-sample block (one channel), for
// a 2 s reverb response and a 485-sample cabinet at 48 kHz, with peers in the
// same run: the direct time-domain sum for the cabinet, and a uniformly
// partitioned overlap-save convolver on FFTW (single precision, 128-sample
// partitions; it takes whole 128-sample blocks only) for both.
//
// The two-stage convolver runs its tail stage inline here, so its figure is
// the whole work per block (in the threaded form a share of it moves to the
// background thread).

#include "core/FFTConvolver.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <xmmintrin.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace
{
// Every Process call in the benchmarks handles this many samples. DirectConvolver steps through a
// block four floats at a time, so the value must stay a multiple of 4.
constexpr size_t kBlock = 128;
constexpr size_t kReverbLength = 96000; // 2 s at 48 kHz
constexpr size_t kCabinetLength = 485;

std::vector<float> Noise(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (auto& s : v)
        s = dist(rng);
    return v;
}

std::vector<float> Impulse(size_t n, unsigned seed)
{
    // The decay reaches exp(-6.9), about 0.001 or -60 dB, at the end of the response whatever its
    // length. The same length and seed give the same samples, which is how a checked peer and the
    // measured one get equal filters.
    auto h = Noise(n, seed);
    for (size_t i = 0; i < n; ++i)
        h[i] *= (float)std::exp(-6.9 * (double)i / (double)n);
    return h;
}

// Uniformly partitioned overlap-save convolution on FFTW: partitions of B
// samples, 2B-point transforms, a frequency-domain delay line of all input
// spectra. Needs whole blocks of B samples.
class FftwPartitionedConvolver
{
public:
    // For 128-sample blocks N is 256 and there are 129 bins, padded to a stride of 132 so that the
    // SIMD loop can work in whole groups of four. The partition count rounds up: 96,000 samples
    // give 750 and 485 give 4.
    FftwPartitionedConvolver(const std::vector<float>& h, size_t block)
        : B(block), N(2 * block), bins(block + 1), stride((block + 1 + 3) / 4 * 4),
          partitions((h.size() + block - 1) / block)
    {
        time = fftwf_alloc_real(N);
        spectrum = fftwf_alloc_complex(bins);
        // Planning with FFTW_MEASURE overwrites both arrays, so the plans are made before any data
        // goes in. They also keep these addresses, so time and spectrum must stay in place as long
        // as the plans are used.
        forward = fftwf_plan_dft_r2c_1d((int)N, time, spectrum, FFTW_MEASURE);
        inverse = fftwf_plan_dft_c2r_1d((int)N, spectrum, time, FFTW_MEASURE);
        filterRe = fftwf_alloc_real(partitions * stride);
        filterIm = fftwf_alloc_real(partitions * stride);
        inputRe = fftwf_alloc_real(partitions * stride);
        inputIm = fftwf_alloc_real(partitions * stride);
        sumRe = fftwf_alloc_real(stride);
        sumIm = fftwf_alloc_real(stride);
        // A zeroed delay line stands for silence before the first block. Zeroing the filters also
        // covers the padding bins (129 to 131 for B = 128), which the transforms never write but
        // the multiply loop reads.
        std::fill(inputRe, inputRe + partitions * stride, 0.0f);
        std::fill(inputIm, inputIm + partitions * stride, 0.0f);
        std::fill(filterRe, filterRe + partitions * stride, 0.0f);
        std::fill(filterIm, filterIm + partitions * stride, 0.0f);
        history.assign(N, 0.0f);
        for (size_t p = 0; p < partitions; ++p)
        {
            // Each partition occupies the first half of the transform and zeros the second, which
            // leaves B valid outputs per transform. The bound on h.size() handles a short last
            // partition: the cabinet's fourth holds samples 384 to 484.
            std::fill(time, time + N, 0.0f);
            for (size_t i = 0; i < B && p * B + i < h.size(); ++i)
                time[i] = h[p * B + i];
            fftwf_execute(forward);
            for (size_t k = 0; k < bins; ++k)
            {
                // FFTW's transforms are unnormalised, so a forward and inverse pair scales by N.
                // Dividing the filter once here spares Process that step.
                filterRe[p * stride + k] = spectrum[k][0] / (float)N;
                filterIm[p * stride + k] = spectrum[k][1] / (float)N;
            }
        }
    }

    ~FftwPartitionedConvolver()
    {
        fftwf_destroy_plan(forward);
        fftwf_destroy_plan(inverse);
        for (float* p : {time, filterRe, filterIm, inputRe, inputIm, sumRe, sumIm})
            fftwf_free(p);
        fftwf_free(spectrum);
    }

    // Reads and writes exactly B samples. The spectrum of the last 2B inputs joins the delay line,
    // is multiplied with every filter partition at its matching age, and one inverse transform
    // turns the sum into output.
    void Process(const float* input, float* output)
    {
        std::copy(history.begin() + (long)B, history.end(), history.begin());
        std::copy(input, input + B, history.begin() + (long)B);
        // The inverse transform writes its result into time, so the input history has to live in a
        // separate buffer to survive until the next call.
        std::copy(history.begin(), history.end(), time);
        fftwf_execute(forward);
        // The ring is filled backwards, so the spectrum from p blocks ago sits p slots after
        // current, wrapping at the end. With 4 partitions the first block goes to slot 3, the
        // second to slot 2, and partition 1 then reads slot 3.
        current = current == 0 ? partitions - 1 : current - 1;
        for (size_t k = 0; k < bins; ++k)
        {
            inputRe[current * stride + k] = spectrum[k][0];
            inputIm[current * stride + k] = spectrum[k][1];
        }

        std::fill(sumRe, sumRe + stride, 0.0f);
        std::fill(sumIm, sumIm + stride, 0.0f);
        size_t slot = current;
        for (size_t p = 0; p < partitions; ++p)
        {
            const float* xr = inputRe + slot * stride;
            const float* xi = inputIm + slot * stride;
            const float* fr = filterRe + p * stride;
            const float* fi = filterIm + p * stride;
            // Complex multiply-add on split real and imaginary arrays. The aligned loads need
            // 16-byte addresses, which FFTW's allocator and a stride that is a multiple of four
            // provide for every slot.
            for (size_t k = 0; k < stride; k += 4)
            {
                const __m128 a = _mm_load_ps(xr + k), b = _mm_load_ps(xi + k);
                const __m128 c = _mm_load_ps(fr + k), d = _mm_load_ps(fi + k);
                _mm_store_ps(sumRe + k,
                             _mm_add_ps(_mm_load_ps(sumRe + k), _mm_sub_ps(_mm_mul_ps(a, c), _mm_mul_ps(b, d))));
                _mm_store_ps(sumIm + k,
                             _mm_add_ps(_mm_load_ps(sumIm + k), _mm_add_ps(_mm_mul_ps(a, d), _mm_mul_ps(b, c))));
            }
            slot = slot + 1 == partitions ? 0 : slot + 1;
        }
        for (size_t k = 0; k < bins; ++k)
        {
            spectrum[k][0] = sumRe[k];
            spectrum[k][1] = sumIm[k];
        }
        fftwf_execute(inverse);
        // The first B results contain circular wrap-around from the 2B-point transform; only the
        // second half equals the linear convolution.
        std::copy(time + B, time + N, output);
    }

private:
    size_t B, N, bins, stride, partitions;
    size_t current = 0;
    float* time;
    fftwf_complex* spectrum;
    fftwf_plan forward, inverse;
    float *filterRe, *filterIm, *inputRe, *inputIm, *sumRe, *sumIm;
    std::vector<float> history;
};

// Direct time-domain convolution with a history of the last taps - 1 inputs.
class DirectConvolver
{
public:
    // The impulse needs at least one tap. The line holds the taps - 1 previous inputs followed by
    // the current block, 612 floats for the 485-sample cabinet.
    explicit DirectConvolver(const std::vector<float>& impulse) : h(impulse), line(impulse.size() - 1 + kBlock, 0.0f) {}

    void Process(const float* input, float* output)
    {
        const size_t taps = h.size();
        std::copy(line.end() - (long)(taps - 1), line.end(), line.begin());
        std::copy(input, input + kBlock, line.begin() + (long)(taps - 1));
        // Tap by tap over the whole block, four outputs at a time.
        for (size_t i = 0; i < kBlock; i += 4)
            _mm_storeu_ps(output + i, _mm_setzero_ps());
        // Points at the first sample of the current block. Going back j samples reaches the input
        // that tap j multiplies, and the last tap starts exactly at the front of the line.
        const float* newest = line.data() + taps - 1;
        for (size_t j = 0; j < taps; ++j)
        {
            const __m128 tap = _mm_set1_ps(h[j]);
            const float* x = newest - j;
            // The start moves by one float per tap, so these loads cannot assume alignment.
            for (size_t i = 0; i < kBlock; i += 4)
                _mm_storeu_ps(output + i, _mm_add_ps(_mm_loadu_ps(output + i), _mm_mul_ps(tap, _mm_loadu_ps(x + i))));
        }
    }

private:
    std::vector<float> h, line;
};

// The peers must compute the same convolution: compares 64 blocks of a peer
// (whose output lags by `latency` samples) with the two-stage convolver.
template <typename Peer>
bool SameAsTwoStage(Peer& peer, const std::vector<float>& h, size_t latency)
{
    // The reference starts from silence, so the peer must be freshly built too. That is why
    // callers check a separate instance and leave the one they time untouched.
    fftconvolver::TwoStageFFTConvolver reference;
    reference.Init(kBlock, 8192, h.data(), h.size());
    const auto x = Noise(kBlock * 64, 9);
    std::vector<float> a(x.size()), b(x.size());
    for (size_t i = 0; i < x.size(); i += kBlock)
    {
        reference.Process(x.data() + i, a.data() + i, kBlock);
        peer.Process(x.data() + i, b.data() + i);
    }
    // The tolerance is absolute near zero and relative for large values: 0.001 at 0, 0.01 at 9.
    // The last `latency` reference samples have no counterpart in b and are left out.
    for (size_t i = 0; i + latency < x.size(); ++i)
        if (std::abs(a[i] - b[i + latency]) > 1e-3f * (1.0f + std::abs(a[i])))
            return false;
    return true;
}

template <typename Body>
void RunBlocks(benchmark::State& state, Body body)
{
    // The noise is made before the timed loop and its 64 blocks are reused in turn, so generating
    // input is not part of the figure.
    const auto x = Noise(kBlock * 64, 1);
    std::vector<float> y(kBlock);
    size_t block = 0;
    for (auto _ : state)
    {
        body(x.data() + (block % 64) * kBlock, y.data());
        benchmark::DoNotOptimize(y.data());
        ++block;
    }
    // Each iteration counts as kBlock items, so the reported rate is samples per second.
    state.SetItemsProcessed((int64_t)(state.iterations() * kBlock));
}

void BM_TwoStage_Reverb2s(benchmark::State& state)
{
    const auto h = Impulse(kReverbLength, 2);
    fftconvolver::TwoStageFFTConvolver c;
    c.Init(kBlock, 8192, h.data(), h.size());
    RunBlocks(state, [&](const float* in, float* out) { c.Process(in, out, kBlock); });
}

void BM_FftwUniform_Reverb2s(benchmark::State& state)
{
    FftwPartitionedConvolver c(Impulse(kReverbLength, 2), kBlock);
    {
        // The inner scope frees the checking instance before timing starts. After SkipWithError
        // the loop in RunBlocks runs no iterations, so a disagreeing peer reports an error instead
        // of a time.
        FftwPartitionedConvolver check(Impulse(kReverbLength, 2), kBlock);
        if (!SameAsTwoStage(check, Impulse(kReverbLength, 2), 0))
            state.SkipWithError("FFTW peer disagrees");
    }
    RunBlocks(state, [&](const float* in, float* out) { c.Process(in, out); });
}

void BM_TwoStage_Cabinet(benchmark::State& state)
{
    const auto h = Impulse(kCabinetLength, 3);
    fftconvolver::TwoStageFFTConvolver c;
    c.Init(kBlock, 8192, h.data(), h.size());
    RunBlocks(state, [&](const float* in, float* out) { c.Process(in, out, kBlock); });
}

void BM_Uniform_Cabinet(benchmark::State& state)
{
    // Same length and seed as the other cabinet benchmarks, so the single-stage convolver is timed
    // on an identical response.
    const auto h = Impulse(kCabinetLength, 3);
    fftconvolver::FFTConvolver c;
    c.Init(kBlock, h.data(), h.size());
    RunBlocks(state, [&](const float* in, float* out) { c.Process(in, out, kBlock); });
}

void BM_Direct_Cabinet(benchmark::State& state)
{
    DirectConvolver c(Impulse(kCabinetLength, 3));
    {
        DirectConvolver check(Impulse(kCabinetLength, 3));
        if (!SameAsTwoStage(check, Impulse(kCabinetLength, 3), 0))
            state.SkipWithError("direct peer disagrees");
    }
    RunBlocks(state, [&](const float* in, float* out) { c.Process(in, out); });
}

void BM_FftwUniform_Cabinet(benchmark::State& state)
{
    FftwPartitionedConvolver c(Impulse(kCabinetLength, 3), kBlock);
    {
        FftwPartitionedConvolver check(Impulse(kCabinetLength, 3), kBlock);
        if (!SameAsTwoStage(check, Impulse(kCabinetLength, 3), 0))
            state.SkipWithError("FFTW peer disagrees");
    }
    RunBlocks(state, [&](const float* in, float* out) { c.Process(in, out); });
}
} // namespace

BENCHMARK(BM_TwoStage_Reverb2s);
BENCHMARK(BM_FftwUniform_Reverb2s);
BENCHMARK(BM_TwoStage_Cabinet);
BENCHMARK(BM_Uniform_Cabinet);
BENCHMARK(BM_Direct_Cabinet);
BENCHMARK(BM_FftwUniform_Cabinet);

BENCHMARK_MAIN();
