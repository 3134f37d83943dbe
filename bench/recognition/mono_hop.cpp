// One analysed hop of the monophonic recogniser (analysis, onset scores,
// hypothesis history, hold-off and note tracker) on silence, a plucked note
// and a note bent by a semitone, at 44.1 and 48 kHz; and one note-tracker step
// with eight voices, with the pitch refinement of a single voice. Reports the
// mean and the worst hop (wall and thread CPU time).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <memory>
#include <vector>

#include "core/OndrelFrame.h"
#include "recognition/GuitarMonoRecognitionProcessor.h"
#include "recognition/GuitarSpectrumProcessor.h"
#include "recognition/NoteTracker.h"
#include "recognition/SpectrumFrame.h"

namespace
{
double ThreadCpuSeconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

// 0 silence, 1 a plucked A3, 2 the same bent up a semitone over half a second.
std::vector<float> Signal(int kind, int rate, int samples)
{
    std::vector<float> out((size_t)samples, 0.0f);
    if (kind == 0)
        return out;
    double phase = 0.0;
    for (int i = 0; i < samples; ++i)
    {
        const double bend = kind == 2 ? std::min(1.0, std::max(0.0, (double)i / rate - 0.3) * 2.0) : 0.0;
        phase += 6.283185307179586 * 220.0 * std::pow(2.0, bend / 12.0) / rate;
        double x = 0.0;
        for (int h = 1; h <= 10; ++h)
            x += std::sin(h * phase) / h;
        out[(size_t)i] = (float)(0.05 * x * std::exp(-1.5 * i / rate));
    }
    return out;
}

void MonoHop(benchmark::State& state)
{
    const int kind = (int)state.range(0);
    const int rate = (int)state.range(1);
    auto mono = std::make_unique<GuitarMonoRecognitionProcessor>(10, rate);
    mono->SetTrackingMode(2, 2);
    const std::vector<float> signal = Signal(kind, rate, rate * 2);
    auto out = std::make_unique<OndrelFrame>();
    size_t pos = 0;
    double worst = 0.0, worstCpu = 0.0;
    for (auto _ : state)
    {
        HopReport report;
        const double cpuStart = ThreadCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        mono->Process(signal.data() + pos, 256, 0, out.get(), &report);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        worst = std::max(worst, seconds);
        worstCpu = std::max(worstCpu, ThreadCpuSeconds() - cpuStart);
        state.SetIterationTime(seconds);
        pos += 256;
        if (pos + 256 > signal.size())
        {
            pos = 0;
            mono = std::make_unique<GuitarMonoRecognitionProcessor>(10, rate);
            mono->SetTrackingMode(2, 2);
            out->notes.count = 0;
        }
    }
    state.counters["worst_us"] = worst * 1e6;
    state.counters["worst_cpu_us"] = worstCpu * 1e6;
    state.SetLabel(kind == 0 ? "silence" : kind == 1 ? "plucked note" : "bent note");
}
BENCHMARK(MonoHop)->ArgsProduct({{0, 1, 2}, {44100, 48000}})->UseManualTime()->Iterations(4000);

// Tracker step alone: 8 voices continuing (general path), or one voice whose
// pitch is refined in time against the analysis history (single-note path).
void TrackerStep(benchmark::State& state)
{
    const bool single = state.range(0) == 1;
    constexpr double kBinHz = 44100.0 / 8192.0;
    auto frame = std::make_unique<SpectrumFrame>();
    frame->binHz = (float)kBinHz;
    for (int n = 0; n < SpectrumFrame::kNotes; ++n)
    {
        frame->salience[n] = 1.0f;
        frame->fundamentalBin[n] = n >= 28 ? (float)(NoteToFrequency(n + 0.1) / kBinHz) : 0.0f;
    }
    auto energies = std::make_unique<float[][SpectrumFrame::kHarmonics]>(SpectrumFrame::kNotes);
    for (int n = 0; n < SpectrumFrame::kNotes; ++n)
        for (int h = 0; h < SpectrumFrame::kHarmonics; ++h)
            energies[n][h] = 0.1f / (float)(h + 1);
    uint8_t ageBlock[SpectrumFrame::kNotes];
    std::fill(ageBlock, ageBlock + SpectrumFrame::kNotes, 200);
    auto processor = GuitarSpectrumProcessor::Create(44100, 2048);
    float magnitudes[1024];
    const std::vector<float> tone = Signal(1, 44100, 2048);
    processor->ProcessSamples(tone.data(), 2048, 0.33f, magnitudes);

    const NoteMask chosen = single ? NoteMaskBit(57) : (NoteMask)0xFF << 12;
    NoteList voices;
    TrackNotes(voices, chosen, ageBlock, kBinHz, single ? 2 : 0, single ? 2 : 0, *frame, energies.get(), 44100,
               *processor);
    for (auto _ : state)
    {
        TrackNotes(voices, chosen, ageBlock, kBinHz, single ? 2 : 0, single ? 2 : 0, *frame, energies.get(), 44100,
                   *processor);
        benchmark::DoNotOptimize(voices.count);
    }
    state.SetLabel(single ? "one voice, single-note path" : "eight voices, general path");
}
BENCHMARK(TrackerStep)->Arg(0)->Arg(1);
} // namespace

BENCHMARK_MAIN();
