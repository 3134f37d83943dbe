// One hop of the highway post-stage (front end already analysed), with 1, 3
// and 6 sounding notes of an E major chord: mean and worst time, and the
// candidate lists it judged per hop. bench_hop measures the recogniser that
// runs before it on the same hop.
#include "bench/support/TemporaryHomeMain.h"
#include "core/OndrelFrame.h"
#include "core/SignalBlock.h"
#include "tests/framework/ModuleTestSupport.h"
#include "trackers/base/DFTModule.h"
#include "trackers/poststages/HighwayTrackerModule.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr int kRate = 48000;
constexpr float kChord[6] = {40.0f, 47.0f, 52.0f, 56.0f, 59.0f, 64.0f};

// The recogniser is not run. Hand-made voices in recognised stand in for its output, while dft
// analyses the matching synthetic audio, so the timed call covers the post-stage alone.
void PostStageHop(benchmark::State& state)
{
    const int notes = static_cast<int>(state.range(0));
    moduletest::TestModuleAPI api(5);
    DFTModule dft(api);
    dft.Prepare(false, kRate, 128);
    // highway is given a pointer to dft, so dft is declared first and destroyed last.
    HighwayTrackerModule highway(api, &dft, 6);
    highway.Prepare(false, kRate, 256);

    // Strings plucked together, decaying slowly.
    std::vector<double> f0;
    for (int n = 0; n < notes; ++n)
        f0.push_back(NoteToFrequency(kChord[n]));
    SignalBlock block(256);
    block.Reserve();
    int64_t position = 0;
    // position runs on from hop to hop, which keeps the sines continuous across block edges. The
    // front end runs here, so feed must come before highway on each hop.
    auto feed = [&] {
        auto* mono = static_cast<SignalBlock::MonoArea*>(block.MakeCleared(SignalBlock::kMono));
        for (int i = 0; i < 256; ++i, ++position)
        {
            const double t = double(position) / kRate;
            float sum = 0.0f;
            // The highest partial is the tenth of note 64, about 3.3 kHz, far below the 24 kHz
            // limit, so nothing aliases.
            for (double f : f0)
                for (int k = 1; k <= 10; ++k)
                    sum += float(0.15 / k * std::exp(-0.3 * t) * std::sin(2.0 * M_PI * k * f * t));
            mono->samples[i] = sum;
        }
        dft.ProcessAudioFrame(block, nullptr);
    };
    OndrelFrame recognised;
    for (int n = 0; n < notes; ++n)
        recognised.notes.AddVoice(900 + n, int32_t(kChord[n]), 40.0f, 0);
    auto age = [&](int hop) {
        for (int n = 0; n < recognised.notes.count; ++n)
            recognised.notes.voices[n].age = hop;
    };
    OndrelFrame input;
    for (int hop = 1; hop <= 40; ++hop)
    {
        feed();
        age(hop);
        // The stage takes a non-const frame, so each hop starts from a fresh copy and recognised
        // stays as built.
        input = recognised;
        highway.ProcessAudioFrame(block, &input);
    }

    double worst = 0.0;
    int64_t hops = 0, evaluated = 0, voices = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        feed();
        // Ages cycle through 1 to 12: hop 11 gives 12, hop 12 gives 1 again.
        age(static_cast<int>(1 + hops % 12)); // young recogniser voices keep proposing notes
        input = recognised;
        state.ResumeTiming();
        // The benchmark uses manual time, so this interval is what gets reported; feeding and
        // copying stay outside it.
        const auto start = std::chrono::steady_clock::now();
        const OndrelFrame* out = highway.ProcessAudioFrame(block, &input);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        worst = std::max(worst, seconds);
        ++hops;
        evaluated += highway.HypothesesEvaluated();
        voices += out->notes.count;
        // By 20 s the envelope has fallen to exp(-6), about 0.0025; going back to 1 s lifts it to
        // about 0.74.
        if (position > kRate * 20) // keep the strings ringing
            position = kRate;
    }
    state.counters["worst_us"] = worst * 1e6;
    state.counters["hypotheses_per_hop"] = hops > 0 ? double(evaluated) / double(hops) : 0.0;
    state.counters["voices"] = hops > 0 ? double(voices) / double(hops) : 0.0;
}
} // namespace

// With the 40 warm-up hops, 2000 iterations span 2040 * 256 samples, about 10.9 s of signal.
BENCHMARK(PostStageHop)->Arg(1)->Arg(3)->Arg(6)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    return RunBenchmarksInTemporaryHome(argc, argv);
}
