// The chord-grip map a live track builds once: 588 grip searches over the
// dictionary voicings, then the sort and de-duplication of 192 lists; and the
// dictionary lookup by name.
#include "tracks/chords/ChordGripDictionary.h"
#include "tracks/chords/ChordGripMap.h"

#include <benchmark/benchmark.h>

namespace
{
void BM_BuildChordGripMap(benchmark::State& state)
{
    BuildChordGripDictionary();
    size_t grips = 0;
    for (auto _ : state)
    {
        ChordGripMap map;
        BuildChordGripMap(map);
        grips = 0;
        for (const auto& entry : map)
            grips += entry.second.size();
        benchmark::DoNotOptimize(grips);
    }
    state.counters["grips"] = double(grips);
    state.SetItemsProcessed(state.iterations() * kChordGripVoicings);
}
BENCHMARK(BM_BuildChordGripMap)->Unit(benchmark::kMillisecond);

void BM_FindDictionaryGrip(benchmark::State& state)
{
    const juce::String last("Gadd2");
    for (auto _ : state)
        benchmark::DoNotOptimize(FindDictionaryGrip(last));
}
BENCHMARK(BM_FindDictionaryGrip);
} // namespace

BENCHMARK_MAIN();
