// The guitar tracker module's costs in its three modes (MONOPHONIC,
// POLYPHONIC NO BENDS, POLYPHONIC EXPRESSIVE) on a six-string E major chord
// struck every two seconds, at 44.1 kHz:
//   - one analysis hop (front end, recognisers, post-stage) on its own;
//   - the audio thread's 128-frame block inline (every second block runs a
//     hop) and threaded (it only gains, meters, queues and takes frames; the
//     blocks are paced at the real rate so the tracking thread keeps up).
// Mean and worst times as CPU time of the calling thread (the machines these
// run on are shared: wall time would count preemption); the recognisers are
// built before timing starts.
#include "bench/support/TemporaryHomeMain.h"
#include "core/OndrelFrame.h"
#include "core/SignalBlock.h"
#include "tests/framework/ModuleTestSupport.h"
#include "trackers/modules/Tonvik2Module.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

namespace
{
constexpr int kRate = 44100;
constexpr float kChord[6] = {40.0f, 47.0f, 52.0f, 56.0f, 59.0f, 64.0f};
const char* const kModeNames[3] = {"MONOPHONIC", "POLYPHONIC NO BENDS", "POLYPHONIC EXPRESSIVE"};

double ThreadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

class BenchAPI : public moduletest::TestModuleAPI
{
public:
    explicit BenchAPI(bool threaded) : moduletest::TestModuleAPI(5), multiThreaded(threaded) {}
    bool IsMultiThreaded() override { return multiThreaded; }
    const bool multiThreaded;
};

// Four seconds of the chord, struck at 0 and 2 s, strings 20 ms apart.
const std::vector<float>& Strum()
{
    static const std::vector<float> audio = [] {
        std::vector<float> out(size_t(4 * kRate));
        for (size_t i = 0; i < out.size(); ++i)
        {
            const double t = double(i % size_t(2 * kRate)) / kRate;
            double sum = 0.0;
            for (int s = 0; s < 6; ++s)
            {
                const double ts = t - 0.02 * s;
                if (ts < 0.0)
                    continue;
                const double f0 = NoteToFrequency(kChord[s]);
                for (int k = 1; k <= 10; ++k)
                    sum += 0.12 / k * std::exp(-1.2 * ts) * std::sin(2.0 * M_PI * k * f0 * ts);
            }
            out[i] = float(sum);
        }
        return out;
    }();
    return audio;
}

struct Rig
{
    Rig(int mode, bool threaded)
        : api(threaded), module(std::make_unique<Tonvik2Module>(api, 10, threaded, LoadData{})), block(128)
    {
        module->modulations[Tonvik2Module::kPolyphony].SetValue(mode / 2.0f);
        module->Prepare(false, kRate, 128);
        block.Reserve();
    }
    // The next 128 frames of the strum.
    SignalBlock& Next()
    {
        const std::vector<float>& audio = Strum();
        block.frames = 128;
        block.SetMono(audio.data() + position);
        position = (position + 128) % (audio.size() - 128);
        return block;
    }
    // One block through ProcessAudioFrame: its CPU seconds, recorded in state
    // and in worst.
    void TimedBlock(benchmark::State& state, double& worst)
    {
        SignalBlock& next = Next();
        const double start = ThreadCpuSeconds();
        benchmark::DoNotOptimize(module->ProcessAudioFrame(next, &incoming));
        const double seconds = ThreadCpuSeconds() - start;
        state.SetIterationTime(seconds);
        worst = std::max(worst, seconds);
    }
    BenchAPI api;
    std::unique_ptr<Tonvik2Module> module;
    SignalBlock block;
    OndrelFrame incoming;
    size_t position = 0;
};

void Report(benchmark::State& state, double worst, int mode)
{
    state.counters["worst_us"] = worst * 1e6;
    state.SetLabel(kModeNames[mode]);
}

// One hop (256 samples) through AnalyseBlock.
void Hop(benchmark::State& state)
{
    const int mode = int(state.range(0));
    Rig rig(mode, false);
    const std::vector<float>& audio = Strum();
    SignalBlock hop(256);
    hop.Reserve();
    OndrelFrame work;
    size_t position = 0;
    auto next = [&] {
        hop.frames = 256;
        hop.SetMono(audio.data() + position);
        position = (position + 256) % (audio.size() - 256);
    };
    next();
    rig.module->AnalyseBlock(hop, work); // builds the recognisers
    double worst = 0.0;
    for (auto _ : state)
    {
        next();
        const double start = ThreadCpuSeconds();
        benchmark::DoNotOptimize(rig.module->AnalyseBlock(hop, work));
        const double seconds = ThreadCpuSeconds() - start;
        state.SetIterationTime(seconds);
        worst = std::max(worst, seconds);
    }
    Report(state, worst, mode);
}

// The audio thread's block with the analysis inline.
void InlineBlock(benchmark::State& state)
{
    const int mode = int(state.range(0));
    Rig rig(mode, false);
    for (int b = 0; b < 4; ++b)
        rig.module->ProcessAudioFrame(rig.Next(), &rig.incoming);
    double worst = 0.0;
    for (auto _ : state)
        rig.TimedBlock(state, worst);
    Report(state, worst, mode);
}

// The audio thread's block with the analysis on the tracking thread, blocks
// every 2.9 ms; only the audio thread's time counts.
void ThreadedBlock(benchmark::State& state)
{
    const int mode = int(state.range(0));
    Rig rig(mode, true);
    const auto period = std::chrono::microseconds(2902);
    auto next = std::chrono::steady_clock::now();
    for (int b = 0; b < 40; ++b) // the thread builds the recognisers
    {
        rig.module->ProcessAudioFrame(rig.Next(), &rig.incoming);
        next += period;
        std::this_thread::sleep_until(next);
    }
    double worst = 0.0;
    const int64_t before = rig.module->RecognizerFrames();
    for (auto _ : state)
    {
        rig.TimedBlock(state, worst);
        next += period;
        std::this_thread::sleep_until(next);
    }
    Report(state, worst, mode);
    state.counters["hops"] = double(rig.module->RecognizerFrames() - before);
}
} // namespace

BENCHMARK(Hop)->DenseRange(0, 2)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(InlineBlock)->DenseRange(0, 2)->UseManualTime()->Iterations(4000)->Unit(benchmark::kMicrosecond);
BENCHMARK(ThreadedBlock)->DenseRange(0, 2)->UseManualTime()->Iterations(1500)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    return RunBenchmarksInTemporaryHome(argc, argv);
}
