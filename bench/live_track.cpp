// The live track: one playback frame (thinning the play frame to the events
// sounding at the position, lastPassed following it) over 10,000 events, with
// the heap allocations of the measured calls (allocs_per_frame); and the list
// searches over 100,000 events; and one annotation pass of the track thread
// over 100, 500 and 1,000 played events, with its heap allocations and the
// peak resident memory it adds. A 128-sample frame at 44.1 kHz lasts 2,902 us.
#include "bench/support/PeakMemory.h"
#include "tests/support/AllocationCounter.h"
#include "tracks/LiveTrack.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <vector>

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

// Played material at 100 bpm: per beat an open chord strummed over 5 to 6
// strings (8 ms apart), then three picked notes on the following sixteenths.
std::unique_ptr<LiveTrack> PlayedTrack(int count)
{
    static const std::vector<std::vector<int>> chords = {
        {48, 52, 55, 60, 64}, {43, 47, 50, 55, 59, 67}, {45, 52, 57, 60, 64}, {40, 47, 52, 55, 59, 64}};
    auto track = std::make_unique<LiveTrack>();
    track->Start(100);
    int added = 0;
    for (int beat = 0; added < count; ++beat)
    {
        const std::vector<int>& chord = chords[static_cast<size_t>(beat % 4)];
        const int at = beat * 600;
        for (size_t i = 0; i < chord.size() && added < count; ++i, ++added)
        {
            TrackEvent e;
            e.start = e.chordTime = at + static_cast<int>(i) * 8;
            e.note = chord[i];
            e.level = 40 + static_cast<int>(i) * 5;
            e.frames = 80;
            track->Insert(e);
        }
        for (int step = 1; step < 4 && added < count; ++step, ++added)
        {
            TrackEvent e;
            e.start = e.chordTime = at + step * 150 + (step * 7) % 11;
            e.note = chord.back() + (step == 2 ? 2 : -1);
            e.level = 60;
            e.frames = 20;
            track->Insert(e);
        }
    }
    return track;
}

// The peak resident memory one pass adds, measured in a child process with a
// fixed mmap threshold and the free heap memory handed back first: glibc
// then maps every large block (the search pools) afresh rather than reusing
// resident memory freed by earlier passes, so the peak is the pass's own; the
// timed passes keep glibc's usual behaviour.
double PassPeakMegabytes(LiveTrack& track)
{
    int fds[2] = {-1, -1};
    if (pipe(fds) != 0)
        return -1.0;
    const pid_t child = fork();
    if (child == 0)
    {
        mallopt(M_MMAP_THRESHOLD, 128 * 1024);
        malloc_trim(0); // the parent's freed pools leave the resident set
        tonvik::bench::PeakMemory memory;
        memory.Start();
        track.AnnotateAll();
        const int64_t kilobytes = memory.AddedKilobytes();
        const bool written = write(fds[1], &kilobytes, sizeof kilobytes) == sizeof kilobytes;
        _exit(written ? 0 : 1);
    }
    int64_t kilobytes = -1024;
    if (child > 0 && read(fds[0], &kilobytes, sizeof kilobytes) != sizeof kilobytes)
        kilobytes = -1024;
    if (child > 0)
        waitpid(child, nullptr, 0);
    close(fds[0]);
    close(fds[1]);
    return static_cast<double>(kilobytes) / 1024.0;
}

void BM_LiveTrackAnnotationPass(benchmark::State& state)
{
    auto track = PlayedTrack(static_cast<int>(state.range(0)));
    const double peakMB = PassPeakMegabytes(*track);
    int64_t allocations = 0, bytes = 0;
    for (auto _ : state)
    {
        const tonvik::test::ScopedAllocationCount count;
        track->AnnotateAll();
        allocations += count.Allocations();
        bytes += count.Bytes();
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["allocs_per_pass"] = benchmark::Counter(static_cast<double>(allocations) / iterations);
    state.counters["alloc_MB_per_pass"] = benchmark::Counter(static_cast<double>(bytes) / iterations / 1048576.0);
    state.counters["peak_added_MB"] = benchmark::Counter(peakMB);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LiveTrackAnnotationPass)->Arg(100)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
