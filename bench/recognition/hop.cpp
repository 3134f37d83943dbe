// One analysed hop of the polyphonic recogniser on silence, one note and a
// six-note chord, at 44.1 and 48 kHz. Reports the mean and the worst hop.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "core/OndrelFrame.h"
#include "core/StringTuning.h"
#include "recognition/GuitarRecognitionProcessor7.h"

namespace
{
std::vector<float> Signal(int kind, int rate, int samples)
{
    std::vector<float> out((size_t)samples, 0.0f);
    std::vector<double> notes;
    if (kind == 1)
        notes = { 110.0 };
    else if (kind == 2)
        notes = { 82.41, 110.0, 146.83, 196.0, 246.94, 329.63 };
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
    double worst = 0.0;
    for (auto _ : state)
    {
        HopReport report;
        const auto start = std::chrono::steady_clock::now();
        recogniser.Process(signal.data() + pos, 256, 0, &out, &report);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        worst = std::max(worst, seconds);
        state.SetIterationTime(seconds);
        pos += 256;
        if (pos + 256 > signal.size())
            pos = 0;
    }
    state.counters["worst_us"] = worst * 1e6;
    state.SetLabel(kind == 0 ? "silence" : kind == 1 ? "one note" : "six-note chord");
}
} // namespace

BENCHMARK(Hop)->ArgsProduct({ { 0, 1, 2 }, { 44100, 48000 } })->UseManualTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
