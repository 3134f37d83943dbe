// The guitar track model: inserting 10,000 entries in time order and at
// random times (every insertion searches, shifts the later entries and moves
// the later beat positions), and the kind-selecting time search on a
// 10,000-entry track.
#include "tracks/model/Track.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{
constexpr int kEntries = 10000;

// Every fourth entry a beat, the rest note entries, 10 ms apart.
TrackEntry EntryNumber(int i, int32_t time)
{
    TrackEntry e;
    e.kind = i % 4 == 0 ? TrackEntry::kBeat : TrackEntry::kNotes;
    e.time = time;
    if (e.kind == TrackEntry::kNotes)
        e.AddNote(uint8_t(i % 6), uint8_t(i % 12));
    return e;
}

// Inserts copies of every source entry into a new track per iteration.
void InsertAll(benchmark::State& state, const std::vector<TrackEntry>& source)
{
    for (auto _ : state)
    {
        Track track(120);
        for (const TrackEntry& e : source)
            track.InsertEntryCopy(e);
        benchmark::DoNotOptimize(track.entries.size());
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}

void BM_InsertInTimeOrder(benchmark::State& state)
{
    std::vector<TrackEntry> source;
    for (int i = 0; i < kEntries; ++i)
        source.push_back(EntryNumber(i, i * 10));
    InsertAll(state, source);
}
BENCHMARK(BM_InsertInTimeOrder)->Unit(benchmark::kMillisecond);

void BM_InsertAtRandomTimes(benchmark::State& state)
{
    std::mt19937 random(108);
    std::vector<TrackEntry> source;
    for (int i = 0; i < kEntries; ++i)
        source.push_back(EntryNumber(i, std::uniform_int_distribution<int32_t>(0, kEntries * 10)(random)));
    InsertAll(state, source);
}
BENCHMARK(BM_InsertAtRandomTimes)->Unit(benchmark::kMillisecond);

// Times spread over the track; notes only selected, so beats are skipped.
void BM_FindEntryAtOrAfter(benchmark::State& state)
{
    Track track(120);
    for (int i = 0; i < kEntries; ++i)
        track.AppendEntry(EntryNumber(i, i * 10));
    std::mt19937 random(7);
    std::vector<int32_t> times;
    for (int i = 0; i < 1024; ++i)
        times.push_back(std::uniform_int_distribution<int32_t>(0, kEntries * 10)(random));
    size_t next = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(track.FindEntryAtOrAfter(times[next], 0, kEntries - 1, false, true, false));
        next = (next + 1) % times.size();
    }
}
BENCHMARK(BM_FindEntryAtOrAfter);
} // namespace

BENCHMARK_MAIN();
