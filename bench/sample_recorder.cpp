// The "Sample Recorder"'s analysis of one block at 48 kHz against the 2,667 us
// budget of a 128-frame block: four Hann-windowed 8,192-point complex
// transforms, the peak searches and mask, the partial tracks and the
// measured fundamental (RipperAnalysis::Process, as the analysis thread runs
// it). BM_RecorderBlockAnalysis plays a low E (82.41 Hz, 16 harmonics) long
// after its onset; "blocks per budget" is the budget over one block's time.
#include "bench/support/TemporaryHomeMain.h"
#include "instruments/samplers/RipperAnalysis.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
constexpr int kRate = 48000;
constexpr int kFrames = 128;
constexpr double kBlockBudgetNs = kFrames * 1e9 / kRate;

void BM_RecorderBlockAnalysis(benchmark::State& state)
{
    Ripper::RipperAnalysis analysis(kRate, nullptr);
    Ripper::VoiceSnapshot voices;
    Ripper::BlockMessage block;
    block.sampleRate = kRate;
    block.frames = kFrames;
    block.blockMs = float(kFrames * 1000.0 / kRate);
    block.onset = true;
    block.note = 40;
    block.velocity = 90.0f;
    long t = 0;
    int age = 1;
    auto fill = [&] {
        for (int i = 0; i < kFrames; ++i, ++t)
        {
            double v = 0.0;
            for (int h = 1; h <= 16; ++h)
                v += std::sin(2.0 * M_PI * 82.41 * h * double(t) / kRate) / h;
            block.left[i] = block.right[i] = float(0.2 * v);
        }
        block.age = age++;
    };
    for (int b = 0; b < 100; ++b) // well past the onset
    {
        fill();
        analysis.Process(block, voices);
        block.onset = false;
    }
    fill();
    for (auto _ : state)
    {
        analysis.Process(block, voices);
        benchmark::DoNotOptimize(voices.amplitude[1]);
    }
    state.counters["blocks per budget"] =
        benchmark::Counter(kBlockBudgetNs * 1e-9 * double(state.iterations()), benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK(BM_RecorderBlockAnalysis)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    return RunBenchmarksInTemporaryHome(argc, argv);
}
