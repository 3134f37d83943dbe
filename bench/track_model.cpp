// The guitar track model: inserting 10,000 entries in time order and at
// random times (every insertion searches, shifts the later entries and moves
// the later beat positions), the kind-selecting time search on a
// 10,000-entry track, quantising a 10,000-entry track, and one beat pin (with
// its undo) on a document of four 2,000-entry tracks.
#include "tracks/model/Track.h"
#include "tracks/model/TrackDocument.h"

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

// Every fourth entry a beat 400 ms after the previous one (numbered in beat
// order), three note entries inside each beat at their fractions.
Track::Ptr BeatGrid(int count)
{
    Track::Ptr track(new Track(120));
    uint16_t order = 0;
    for (int i = 0; i < count; ++i)
    {
        TrackEntry e = EntryNumber(i, (i / 4) * 400 + (i % 4) * 100);
        e.fraction = float(i % 4) * 0.25f;
        if (e.kind == TrackEntry::kBeat)
            e.root = order++;
        track->AppendEntry(e);
    }
    return track;
}

void BM_QuantisedCopy(benchmark::State& state)
{
    const Track::Ptr track = BeatGrid(kEntries);
    for (auto _ : state)
        benchmark::DoNotOptimize(track->QuantisedCopy()->entries.size());
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_QuantisedCopy)->Unit(benchmark::kMillisecond);

// A pin of the middle beat of the first track by 150 ms, then its undo. With
// pins, two pinned beats a quarter of the track either side bound the
// stretch; without, every beat of every track moves.
void PinAndUndo(benchmark::State& state, bool pinned)
{
    constexpr int kTrackEntries = 2000;
    constexpr int kBeats = kTrackEntries / 4;
    TrackDocument document;
    for (int t = 0; t < 4; ++t)
        document.AddTrack(BeatGrid(kTrackEntries));
    if (pinned)
    {
        document.pins[kBeats / 4] = 0;
        document.pins[kBeats * 3 / 4] = 0;
    }
    Track& first = *document.tracks.getFirst();
    const int position = first.BeatPositionOfOrder(kBeats / 2);
    const int32_t time = first.entries[position]->time + 150;
    for (auto _ : state)
    {
        if (!first.PinBeat(position, time))
        {
            state.SkipWithError("pin refused");
            break;
        }
        document.history.getLast()->Undo();
        document.history.clear(true);
    }
}

void BM_PinBeatBetweenPinsAndUndo(benchmark::State& state)
{
    PinAndUndo(state, true);
}
BENCHMARK(BM_PinBeatBetweenPinsAndUndo)->Unit(benchmark::kMillisecond);

void BM_PinBeatUnpinnedAndUndo(benchmark::State& state)
{
    PinAndUndo(state, false);
}
BENCHMARK(BM_PinBeatUnpinnedAndUndo)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
