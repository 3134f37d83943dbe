// The track annotators: AnnotateTrack (grip segmentation, finger assignment,
// chord roots, each search with its own 100,000-node pool made and freed in
// the call) on songs of 100, 500 and 1,000 entries: open chords and a barre
// chord held one to four entries each, single notes and empty entries
// between them. Counters: the peak resident memory one call adds (the heap
// trimmed before it) and the size of each search's node pool.
#include "bench/support/PeakMemory.h"
#include "tracks/model/AnnotateTrack.h"
#include "tracks/model/BestFirstSearch.h"
#include "tracks/model/FingerSearchState.h"
#include "tracks/model/GripSearchState.h"
#include "tracks/model/Track.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <utility>
#include <vector>

namespace
{
using Shape = std::vector<std::pair<int, int>>; // string, fret

Track::Ptr SongOf(int entries)
{
    const Shape shapes[] = {
        {{1, 3}, {2, 2}, {3, 0}, {4, 1}, {5, 0}},         // C
        {{1, 0}, {2, 2}, {3, 2}, {4, 1}, {5, 0}},         // Am
        {{0, 3}, {1, 2}, {2, 0}, {3, 0}, {4, 0}, {5, 3}}, // G
        {{0, 0}, {1, 2}, {2, 2}, {3, 1}, {4, 0}, {5, 0}}, // E
        {{2, 0}, {3, 2}, {4, 3}, {5, 2}},                 // D
        {{0, 1}, {1, 3}, {2, 3}, {3, 2}, {4, 1}, {5, 1}}, // F barre
        {{3, 5}},
        {{2, 7}, {3, 5}},
        {},
    };
    std::mt19937 random(114);
    Track::Ptr track(new Track(120));
    int32_t time = 0;
    while (track->entries.size() < entries)
    {
        const Shape& shape = shapes[random() % std::size(shapes)];
        for (int repeat = int(random() % 4); repeat >= 0 && track->entries.size() < entries; --repeat)
        {
            TrackEntry e;
            e.time = time += 125;
            for (const auto& place : shape)
                e.AddNote(uint8_t(place.first), uint8_t(place.second));
            track->AppendEntry(e);
        }
    }
    return track;
}

void BM_AnnotateTrack(benchmark::State& state)
{
    const int entries = int(state.range(0));
    int64_t peakAdded = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        Track::Ptr track = SongOf(entries);
        // The freed pools of the last call stay in the heap otherwise, and
        // the next call would add nothing to the resident size.
        malloc_trim(0);
        tonvik::bench::PeakMemory memory;
        memory.Start();
        state.ResumeTiming();
        benchmark::DoNotOptimize(AnnotateTrack(*track, false, false, false));
        state.PauseTiming();
        peakAdded = std::max(peakAdded, memory.AddedKilobytes());
        state.ResumeTiming();
    }
    state.counters["peak_added_MB"] = double(peakAdded) / 1024.0;
    state.counters["grip_pool_MB"] = double(BestFirstSearch<GripSearchState>::kPoolNodes) *
                                     double(sizeof(SearchNode<GripSearchState>)) / (1024.0 * 1024.0);
    state.counters["finger_pool_MB"] = double(BestFirstSearch<FingerSearchState>::kPoolNodes) *
                                       double(sizeof(SearchNode<FingerSearchState>)) / (1024.0 * 1024.0);
    state.SetItemsProcessed(state.iterations() * entries);
}
BENCHMARK(BM_AnnotateTrack)->Arg(100)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
