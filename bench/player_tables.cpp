// The audio thread's parameter-table take (100 hosts x 100 records) against
// the block it runs in, with the whole-table copy as the peer: a 128-frame
// block at 48 kHz lasts 2,667 us. Also the message thread's publish and the
// loop check of one record write, and one whole player block.
#include "bench/support/QuietLogger.h"
#include "engine/OndrelEngine.h"
#include "engine/OndrelPlayer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>

namespace
{
// Measures what the audio thread pays to take over parameter edits, and what the message thread
// pays to publish and check them. MakeTables() supplies a filled table that has already been
// published and taken once. The take benchmarks pass their edits to TimedTakes() as a callable,
// which runs before the clock starts, so that just the take is timed. WholeCopy is the yardstick:
// its cost stays the same however little has changed. The last benchmark runs a complete player
// block for scale.
constexpr double kBlockUs = 128.0 / 48000.0 * 1e6;
using PT = ParameterTables;

// A rack-like table: 20 hosts with 24 used parameters, some cables and
// modulation sources.
std::unique_ptr<PT> MakeTables()
{
    auto t = std::make_unique<PT>();
    for (int h = 0; h < 20; ++h)
        for (int p = 0; p < 24; ++p)
            t->Edit(h, p).x1 = 0.01f * static_cast<float>(p);
    // Starts at 1 because each cable points at the host before it: parameter 3 of host 7 links to
    // parameter 5 of host 6. The links are addresses inside the edit table.
    for (int h = 1; h < 20; ++h)
    {
        ParameterRecord cable = PT::DefaultRecord();
        cable.kind = kCableKind;
        cable.link = &t->Edit(h - 1, 5);
        t->SetRecord(h, 3, cable);
        ParameterRecord modulated = PT::DefaultRecord();
        modulated.child1 = &t->Edit(h, 20);
        t->SetRecord(h, 4, modulated);
    }
    // The first fill is published and taken here, so that it does not land in the first measured
    // take.
    t->Publish();
    t->Take(0);
    return t;
}

// The peer: every take copies the whole published table and re-points the
// links of hosts 0..35, parameters 0..23.
struct WholeCopy
{
    std::unique_ptr<ParameterRecord[]> published{new ParameterRecord[PT::kRecords]};
    std::unique_ptr<ParameterRecord[]> audio{new ParameterRecord[PT::kRecords]};
    juce::CriticalSection lock;

    void Take()
    {
        // The audio side must not wait: if the lock is held elsewhere, this take is skipped and
        // the previous copy stays in use.
        const juce::ScopedTryLock held(lock);
        if (!held.isLocked())
            return;
        // Copies every record, used or not, which is why one moved knob costs as much here as a
        // full change.
        std::memcpy(static_cast<void*>(audio.get()), published.get(), sizeof(ParameterRecord) * PT::kRecords);
        for (int h = 0; h < PT::kLinkedHosts; ++h)
            for (int p = 0; p < PT::kLinkedParameters; ++p)
            {
                ParameterRecord& r = audio[static_cast<size_t>(h * 100 + p)];
                if (r.kind == kCableKind && r.link != nullptr)
                    r.link = audio.get() + (r.link - published.get());
                for (Modulator** c : {&r.child1, &r.child2, &r.child3, &r.child4})
                    if (*c != nullptr)
                        *c = audio.get() + (*c - published.get());
            }
    }
};

void ReportBlockShare(benchmark::State& state, double totalSeconds)
{
    // The mean over all passes, from the caller's own sum of seconds. A mean of 26.67 us gives a
    // block% of 1.
    const double us = totalSeconds * 1e6 / static_cast<double>(state.iterations());
    state.counters["us"] = us;
    state.counters["block%"] = 100.0 * us / kBlockUs;
}

// Times only the take; the publish before it runs outside the clock.
template <typename Prepare>
void TimedTakes(benchmark::State& state, PT& t, Prepare prepare)
{
    double total = 0.0;
    // MakeTables() has already taken with 0, so the count goes on from 1.
    int32_t counter = 1;
    for (auto _ : state)
    {
        prepare();
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(t.Take(counter++));
        const auto stop = std::chrono::steady_clock::now();
        const double seconds = std::chrono::duration<double>(stop - start).count();
        // Takes effect through UseManualTime() at the registration; without that the library would
        // time the whole loop body, prepare() included.
        state.SetIterationTime(seconds);
        total += seconds;
    }
    ReportBlockShare(state, total);
}

void BM_TakeUnchangedTable(benchmark::State& state)
{
    auto t = MakeTables();
    // Nothing is edited or published between takes, so this is the cost of a take that finds no
    // news.
    TimedTakes(state, *t, [] {});
}
BENCHMARK(BM_TakeUnchangedTable)->UseManualTime();

void BM_TakeAfterOneKnobMoved(benchmark::State& state)
{
    auto t = MakeTables();
    float v = 0.0f;
    TimedTakes(state, *t, [&] {
        // The value moves on by 0.001 per pass, so that the published table differs from the one
        // taken before.
        t->Edit(7, 2).x1 = (v += 0.001f);
        t->Publish();
    });
}
BENCHMARK(BM_TakeAfterOneKnobMoved)->UseManualTime();

void BM_TakeAfterEveryHostChanged(benchmark::State& state)
{
    auto t = MakeTables();
    float v = 0.0f;
    TimedTakes(state, *t, [&] {
        v += 0.001f;
        // One record per host is enough to mark a change in each of them, including the hosts from
        // 20 on that MakeTables() left at their defaults.
        for (int h = 0; h < PT::kHosts; ++h)
            t->Edit(h, 50).x2 = v;
        t->Publish();
    });
}
BENCHMARK(BM_TakeAfterEveryHostChanged)->UseManualTime();

void BM_PeerWholeTableCopy(benchmark::State& state)
{
    auto peer = std::make_unique<WholeCopy>();
    auto t = MakeTables();
    {
        const juce::ScopedLock held(t->GetLock());
        // Record i belongs to host i / 100 and parameter i % 100: 702 is host 7, parameter 2.
        for (int i = 0; i < PT::kRecords; ++i)
            peer->published[static_cast<size_t>(i)] = t->Published(i / 100, i % 100);
    }
    double total = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        peer->Take();
        // Take() returns nothing that DoNotOptimize could hold, so this makes the copy's writes
        // count as used before the clock stops.
        benchmark::ClobberMemory();
        const auto stop = std::chrono::steady_clock::now();
        const double seconds = std::chrono::duration<double>(stop - start).count();
        state.SetIterationTime(seconds);
        total += seconds;
    }
    ReportBlockShare(state, total);
}
BENCHMARK(BM_PeerWholeTableCopy)->UseManualTime();

void BM_Publish(benchmark::State& state)
{
    auto t = MakeTables();
    float v = 0.0f;
    for (auto _ : state)
    {
        // Edit and publish are timed together, and no take happens in between, so the publishes
        // follow one another without a reader.
        t->Edit(3, 3).x1 = (v += 0.001f);
        t->Publish();
    }
}
BENCHMARK(BM_Publish)->Unit(benchmark::kMicrosecond);

void BM_SetRecordLoopCheck(benchmark::State& state)
{
    auto t = MakeTables();
    ParameterRecord cable = PT::DefaultRecord();
    cable.kind = kCableKind;
    // Hosts 25 and 30 lie outside the 20 that MakeTables() fills, so the cable ends at a record
    // with no further links set up here. Every pass writes the same record again.
    cable.link = &t->Edit(30, 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(t->SetRecord(25, 2, cable));
}
BENCHMARK(BM_SetRecordLoopCheck)->Unit(benchmark::kMicrosecond);

// A whole player block with an empty rack: take, voice following, CPU loads.
void BM_PlayerBlock(benchmark::State& state)
{
    QuietLogger log;
    OndrelEngine engine(log);
    auto player = std::make_unique<OndrelPlayer>(nullptr, &engine);
    SignalBlock in(128);
    SignalBlock::StereoArea out{};
    ControllerList controllers;
    for (auto _ : state)
    {
        // Set before each call, so that a block does not depend on what the last one left in out.
        out.count = 128;
        benchmark::DoNotOptimize(player->Process(in, out, -1, controllers, nullptr, 0, 48000, -1, -1, -1));
    }
    // The player goes first, while the engine it was given still exists.
    player.reset();
}
BENCHMARK(BM_PlayerBlock);
} // namespace

BENCHMARK_MAIN();
