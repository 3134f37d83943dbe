// The live track: one playback frame (thinning the play frame to the events
// sounding at the position, lastPassed following it) over 10,000 events, with
// the heap allocations of the measured calls (allocs_per_frame); and the list
// searches over 100,000 events. A 128-sample frame at 44.1 kHz lasts 2,902 us.
#include "tests/support/AllocationCounter.h"
#include "tracks/LiveTrack.h"

#include <benchmark/benchmark.h>

#include <memory>

TONVIK_DEFINE_ALLOCATION_HOOKS

namespace
{
std::unique_ptr<LiveTrack> TrackOf(int count, int spacingMs)
{
    auto track = std::make_unique<LiveTrack>();
    for (int i = 0; i < count; ++i)
    {
        TrackEvent e;
        e.start = e.chordTime = i * spacingMs;
        e.note = 40 + i % 40;
        e.level = 50;
        e.frames = 60;
        e.removed = i % 17 == 0 ? 1 : 0;
        track->Insert(e);
    }
    return track;
}

void BM_LiveTrackPlaybackFrame(benchmark::State& state)
{
    auto track = TrackOf(10000, 20); // 200 s of notes, each sounding 174 ms
    track->Play();
    OndrelFrame frame;
    frame.notes.count = 0;
    frame.durationInMs = 2.902494f;
    int64_t allocations = 0;
    for (auto _ : state)
    {
        if (track->GetPosition() > 199000.0)
        {
            state.PauseTiming();
            track->Seek(0);
            state.ResumeTiming();
        }
        const tonvik::test::ScopedAllocationCount count;
        track->ProcessFrame(frame);
        allocations += count.Allocations();
    }
    state.counters["allocs_per_frame"] =
        benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_LiveTrackPlaybackFrame);

void BM_LiveTrackQueries(benchmark::State& state)
{
    auto track = TrackOf(100000, 7);
    double t = 0.0;
    for (auto _ : state)
    {
        t = t > 700000.0 ? 0.0 : t + 4999.0;
        benchmark::DoNotOptimize(track->FindFirstAtOrAfter(t));
        benchmark::DoNotOptimize(track->FindLastAtOrBefore(t, false, true));
        benchmark::DoNotOptimize(track->FindNearest(t, false));
    }
    state.SetItemsProcessed(state.iterations() * 3);
}
BENCHMARK(BM_LiveTrackQueries);
} // namespace

BENCHMARK_MAIN();
