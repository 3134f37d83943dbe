// The tracker base's costs: what the audio thread pays per 128-frame block,
// inline (the hop's analysis runs in the block) and threaded (it only queues
// and takes frames), with a real front end and retrigger stage as the
// analysis; and the tracking thread's CPU while it waits for input.
#include "bench/support/TemporaryHomeMain.h"
#include "core/OndrelFrame.h"
#include "core/SignalBlock.h"
#include "framework/ModuleKinds.h"
#include "tests/framework/ModuleTestSupport.h"
#include "trackers/base/DFTModule.h"
#include "trackers/base/ThreadedOndrelModule.h"
#include "trackers/poststages/RetriggerTrackerModule2.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <memory>
#include <thread>

namespace
{
class BenchAPI : public moduletest::TestModuleAPI
{
public:
    BenchAPI() : moduletest::TestModuleAPI(5) {}
    bool IsMultiThreaded() override { return true; }
};

// A tracker whose hop runs the spectral front end and a retrigger stage that
// follows three voices; analysis = false gives the base's own overhead.
class BenchTracker : public ThreadedOndrelModule
{
public:
    BenchTracker(ModuleAPI& api, bool forced, bool analysis)
        : ThreadedOndrelModule(api, kModuleKindTracker, 1, forced), runAnalysis(analysis), dft(api), stage(api, &dft)
    {
        dft.Prepare(false, 48000, 128);
        stage.Prepare(false, 48000, 256);
        stage.retriggerEnabled = true;
        for (int i = 0; i < 3; ++i)
            input.notes.AddVoice(50 + i, 45 + 5 * i, 40.0f, 0);
        for (int i = 0; i < 3; ++i)
            input.notes.voices[i].age = 1;
    }
    ~BenchTracker() override { StopTracking(); }

    OndrelFrame* AnalyseBlock(SignalBlock& block, OndrelFrame&) override
    {
        ++hops;
        if (!runAnalysis)
            return &input;
        dft.ProcessAudioFrame(block, nullptr);
        for (int i = 0; i < input.notes.count; ++i)
            ++input.notes.voices[i].age;
        return stage.ProcessAudioFrame(block, &input);
    }

    std::atomic<int> hops{0};

private:
    bool runAnalysis;
    DFTModule dft;
    RetriggerTrackerModule2 stage;
    OndrelFrame input;
};

SignalBlock GuitarLikeBlock(int frames)
{
    SignalBlock block(frames);
    auto* mono = static_cast<SignalBlock::MonoArea*>(block.MakeCleared(SignalBlock::kMono));
    for (int i = 0; i < frames; ++i)
        mono->samples[i] = 0.2f * std::sin(0.0342f * i) + 0.1f * std::sin(0.0913f * i);
    return block;
}

// Per 128-frame block on the audio thread, analysis inline (every second
// block runs one hop).
void InlineBlock(benchmark::State& state)
{
    moduletest::TestModuleAPI quiet(5); // answers "single-threaded"
    auto tracker = std::make_unique<BenchTracker>(quiet, false, state.range(0) != 0);
    tracker->Prepare(false, 48000, 128);
    SignalBlock block = GuitarLikeBlock(128);
    double worst = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(tracker->ProcessAudioFrame(block, nullptr));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        worst = std::max(worst, seconds);
    }
    state.counters["worst_us"] = worst * 1e6;
    state.SetLabel(state.range(0) != 0 ? "front end + retrigger stage, 3 voices" : "base only");
    state.counters["hops"] = tracker->hops.load();
}

// Per 128-frame block on the audio thread with the analysis on the tracking
// thread, blocks paced at the real rate (2.67 ms at 48 kHz) so that the
// thread keeps up and frames arrive; only the audio thread's time counts.
void ThreadedBlock(benchmark::State& state)
{
    BenchAPI api;
    auto tracker = std::make_unique<BenchTracker>(api, true, state.range(0) != 0);
    tracker->Prepare(false, 48000, 128);
    SignalBlock block = GuitarLikeBlock(128);
    const auto period = std::chrono::microseconds(2667);
    double worst = 0.0;
    auto next = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(tracker->ProcessAudioFrame(block, nullptr));
        const auto end = std::chrono::steady_clock::now();
        const double seconds = std::chrono::duration<double>(end - start).count();
        state.SetIterationTime(seconds);
        worst = std::max(worst, seconds);
        next += period;
        std::this_thread::sleep_until(next);
    }
    state.SetLabel(state.range(0) != 0 ? "front end + retrigger stage, 3 voices" : "base only");
    state.counters["hops"] = tracker->hops.load();
    state.counters["worst_us"] = worst * 1e6;
}

double ProcessCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// CPU of the whole process while the main thread sleeps one second and the
// tracking thread waits: with no input, and with 100 samples (less than a
// hop) waiting.
void IdleTrackingThread(benchmark::State& state)
{
    BenchAPI api;
    auto tracker = std::make_unique<BenchTracker>(api, true, true);
    tracker->Prepare(false, 48000, 128);
    if (state.range(0) != 0)
    {
        SignalBlock block = GuitarLikeBlock(100);
        tracker->ProcessAudioFrame(block, nullptr);
    }
    double busy = 0.0;
    for (auto _ : state)
    {
        const double before = ProcessCpuSeconds();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        busy = ProcessCpuSeconds() - before;
    }
    state.counters["cpu_percent"] = busy * 100.0;
    state.SetLabel(state.range(0) != 0 ? "100 samples waiting" : "no input");
}
} // namespace

BENCHMARK(InlineBlock)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(ThreadedBlock)->Arg(0)->Arg(1)->UseManualTime()->Iterations(3000)->Unit(benchmark::kMicrosecond);
BENCHMARK(IdleTrackingThread)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return RunBenchmarksInTemporaryHome(argc, argv);
}
