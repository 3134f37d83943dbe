// The best-first search: expansions per second on a synthetic graph (the
// pool made outside the timed part), the cost of making and zeroing a pool of
// 100,000 nodes on its own, and the live track's grip and chord searches on
// tracks of 100, 500, 1,000 and 3,000 played notes (pool included: each annotation
// makes its own).
#include "tracks/ChordAnnotator.h"
#include "tracks/GripAnnotator.h"
#include "tracks/LiveChordState.h"
#include "tracks/LiveGripState.h"
#include "tracks/LiveTrack.h"
#include "tracks/model/BestFirstSearch.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

namespace
{
// Vertices 0..size on a line; vertex v leads to v + 1 .. v + 8 at a cost that
// varies with v and the stride, so the cheapest path is not the greedy one
// and many nodes are replaced on the way. No estimate: a uniform-cost search,
// as the track model's annotators run it.
struct LineGraph
{
    int size = 0;
};

struct LineState
{
    using Context = LineGraph;

    int32_t vertex = 0;

    bool IsSameState(const LineState& other) const { return vertex == other.vertex; }
    float GoalDistance(const LineState&, const LineGraph&) const { return 0.0f; }
    bool IsGoal(const LineState& goal, const LineGraph&) const { return vertex >= goal.vertex; }
    void Successors(BestFirstSearch<LineState>& search) const
    {
        const int size = search.GetContext().size;
        for (int stride = 1; stride <= 8 && vertex + stride <= size; ++stride)
            search.AddSuccessor({vertex + stride});
    }
    float Cost(const LineState& successor, const LineGraph&) const
    {
        const uint32_t mix =
            static_cast<uint32_t>(vertex) * 2654435761u + static_cast<uint32_t>(successor.vertex) * 40503u;
        return 1.0f + static_cast<float>((mix >> 7) % 97u) / 16.0f;
    }
};

void BM_SearchExpansions(benchmark::State& state)
{
    const LineGraph graph{static_cast<int>(state.range(0))};
    int64_t expansions = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto search = std::make_unique<BestFirstSearch<LineState>>(graph);
        state.ResumeTiming();
        search->SetStartAndGoal({0}, {graph.size});
        while (search->Step() == BestFirstSearch<LineState>::Searching)
        {
        }
        expansions += search->GetStepCount();
        search->FreeSolution();
        state.PauseTiming();
        search.reset();
        state.ResumeTiming();
    }
    state.counters["expansions_per_s"] =
        benchmark::Counter(static_cast<double>(expansions), benchmark::Counter::kIsRate);
    state.counters["expansions_per_search"] =
        benchmark::Counter(static_cast<double>(expansions) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_SearchExpansions)->Arg(200)->Arg(1000)->Arg(4000)->Unit(benchmark::kMicrosecond);

template <typename S>
void BM_PoolZeroing(benchmark::State& state)
{
    for (auto _ : state)
    {
        NodePool<SearchNode<S>> pool(BestFirstSearch<S>::kPoolNodes);
        benchmark::DoNotOptimize(pool.Take());
    }
    state.counters["pool_bytes"] =
        benchmark::Counter(static_cast<double>(BestFirstSearch<S>::kPoolNodes * sizeof(SearchNode<S>)));
}
BENCHMARK_TEMPLATE(BM_PoolZeroing, LineState)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_PoolZeroing, LiveGripState)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_PoolZeroing, LiveChordState)->Unit(benchmark::kMicrosecond);

// Played chords: 3 to 6 notes strummed 8 ms apart, a chord every 450 ms, some
// single notes between; chord times and groups as the regrouping leaves them
// (one group per chord).
std::unique_ptr<LiveTrack> PlayedTrack(int count)
{
    static const int kShapes[4][6] = {
        {40, 47, 52, 56, 59, 64}, {45, 52, 57, 61, 64, 0}, {43, 47, 50, 55, 0, 0}, {50, 57, 62, 66, 0, 0}};
    auto track = std::make_unique<LiveTrack>();
    int time = 0;
    int group = 0;
    for (int chord = 0; static_cast<int>(track->Events().size()) < count; ++chord, ++group)
    {
        const int* shape = kShapes[chord % 4];
        const bool single = chord % 5 == 4;
        for (int k = 0; k < 6 && shape[k] > 0 && static_cast<int>(track->Events().size()) < count; ++k)
        {
            TrackEvent e;
            e.start = time + k * 8;
            e.chordTime = time;
            e.group = group;
            e.note = shape[k] + (single ? 12 : 0);
            e.level = 60;
            e.frames = 40;
            track->Insert(e);
            if (single)
                break;
        }
        time += single ? 150 : 450;
    }
    return track;
}

template <typename Annotator>
void BM_LiveSegmentation(benchmark::State& state)
{
    auto track = PlayedTrack(static_cast<int>(state.range(0)));
    bool found = true;
    for (auto _ : state)
        found = Annotator().Annotate(*track, false) && found;
    if (!found)
        state.SkipWithError("no segmentation found");
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK_TEMPLATE(BM_LiveSegmentation, GripAnnotator)
    ->Arg(100)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(3000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_LiveSegmentation, ChordAnnotator)
    ->Arg(100)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(3000)
    ->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
