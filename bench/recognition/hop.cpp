// One analysed hop of the polyphonic recogniser (analysis, onsets, the
// explain-away search and the note-set choice) on silence, one note and a
// six-note chord, at 44.1 and 48 kHz. Reports the mean and the worst hop and
// the hypotheses evaluated per hop (mean and most).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <vector>

#include "core/OndrelFrame.h"
#include "core/StringTuning.h"
#include "recognition/GuitarRecognitionProcessor7.h"

namespace
{
double ThreadCpuSeconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

std::vector<float> Signal(int kind, int rate, int samples)
{
    std::vector<float> out((size_t)samples, 0.0f);
    std::vector<double> notes;
    if (kind == 1)
        notes = {110.0};
    else if (kind == 2)
        notes = {82.41, 110.0, 146.83, 196.0, 246.94, 329.63};
    for (double f : notes)
        for (int h = 1; h <= 11; ++h)
        {
            const double w = 6.283185307179586 * f * h / rate;
            for (int i = 0; i < samples; ++i)
                out[(size_t)i] += (float)(0.05 / h * std::sin(w * i) * std::exp(-1.5 * i / rate));
        }
    return out;
}

void Hop(benchmark::State& state)
{
    const int kind = (int)state.range(0);
    const int rate = (int)state.range(1);
    StringTuning tuning;
    tuning.SetStandard();
    GuitarRecognitionProcessor7 recogniser(tuning, rate);
    const std::vector<float> signal = Signal(kind, rate, rate * 2);
    OndrelFrame out;
    size_t pos = 0;
    double worst = 0.0, worstCpu = 0.0;
    long evaluations = 0, mostEvaluations = 0, hops = 0;
    for (auto _ : state)
    {
        HopReport report;
        const double cpuStart = ThreadCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        recogniser.Process(signal.data() + pos, 256, 0, &out, &report);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        worst = std::max(worst, seconds);
        worstCpu = std::max(worstCpu, ThreadCpuSeconds() - cpuStart);
        state.SetIterationTime(seconds);
        const long e = recogniser.GetSearchState().GetLastEvaluations();
        evaluations += e;
        mostEvaluations = std::max(mostEvaluations, e);
        ++hops;
        pos += 256;
        if (pos + 256 > signal.size())
            pos = 0;
    }
    state.counters["worst_us"] = worst * 1e6;
    // The worst hop in this thread's own CPU time: what the hop costs without
    // the preemptions of a busy machine.
    state.counters["worst_cpu_us"] = worstCpu * 1e6;
    state.counters["evals_per_hop"] = hops > 0 ? (double)evaluations / (double)hops : 0.0;
    state.counters["evals_most"] = (double)mostEvaluations;
    state.SetLabel(kind == 0 ? "silence" : kind == 1 ? "one note" : "six-note chord");
}
} // namespace

BENCHMARK(Hop)->ArgsProduct({{0, 1, 2}, {44100, 48000}})->UseManualTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
