// Costs of the records that flow through the rack every block: copying a full
// note frame, evaluating parameter records and the string-model queries.

#include "core/Modulator.h"
#include "core/OndrelFrame.h"
#include "core/StringTuning.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace
{
// Appends voices up to kMaxFrameVoices, each with its own first three Start arguments, and pushes
// 16 controller entries, so the copy and follow benchmarks work on a filled frame.
OndrelFrame FullFrame()
{
    OndrelFrame f;
    for (int i = 0; i < kMaxFrameVoices; ++i)
        f.notes.AppendVoice()->Start(i + 1, 40 + i, 40.0f + i, 90.0f, 0.5f, 0, 0);
    for (int c = 0; c < 16; ++c)
        f.controllers.push_back(c, 64);
    return f;
}

void BM_FrameCopyByValue(benchmark::State& state)
{
    auto source = std::make_unique<OndrelFrame>(FullFrame());
    auto copy = std::make_unique<OndrelFrame>();
    OndrelFrame* from = source.get();
    OndrelFrame* to = copy.get();
    for (auto _ : state)
    {
        // Passing the pointers through DoNotOptimize keeps the compiler from assuming what they
        // point at, and ClobberMemory makes the stores count. Otherwise the repeated identical
        // copy could be dropped or moved out of the loop.
        benchmark::DoNotOptimize(from);
        benchmark::DoNotOptimize(to);
        *to = *from;
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(sizeof(OndrelFrame)));
}
BENCHMARK(BM_FrameCopyByValue);

// Peer: a plain memcpy of the same number of bytes.
void BM_FrameMemcpyPeer(benchmark::State& state)
{
    // Both buffers are written on construction, so the loop does not pay for first-touch page
    // faults.
    std::vector<char> a(sizeof(OndrelFrame), 1), b(sizeof(OndrelFrame));
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(a.data());
        std::memcpy(b.data(), a.data(), a.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(a.size()));
}
BENCHMARK(BM_FrameMemcpyPeer);

void BM_FollowFrame(benchmark::State& state)
{
    const OndrelFrame source = FullFrame();
    OndrelFrame mine;
    std::vector<int32_t> seen;
    // Reserved once; clear() keeps the capacity, so up to kMaxFrameVoices entries fit without
    // allocating in the timed loop.
    seen.reserve(kMaxFrameVoices);
    for (auto _ : state)
    {
        seen.clear();
        // The list handed to TrackFrame goes on to KeepOnly, so the two calls must stay in this
        // order, with the list emptied before each round.
        mine.TrackFrame(source, seen);
        mine.KeepOnly(seen);
        benchmark::DoNotOptimize(mine.notes.count);
    }
}
BENCHMARK(BM_FollowFrame);

// The ~150 parameter reads of one block: plain knobs and cables to a sine.
void BM_ParameterValues(benchmark::State& state)
{
    std::vector<ParameterRecord> table(100 * 100, ParameterRecord(0));
    table[26 * 100] = ParameterRecord(28);
    for (int i = 0; i < 150; i += 3)
    {
        // Every third record is a cable, 50 of the 150 read. All link to element 2600, outside the
        // range 100 to 249 being summed. The links point into the vector, so it must not be
        // resized afterwards.
        table[100 + i] = ParameterRecord(kCableKind);
        table[100 + i].link = &table[26 * 100];
    }
    for (auto _ : state)
    {
        double sum = 0.0;
        for (int i = 0; i < 150; ++i)
            sum += table[100 + i].Value();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 150);
}
BENCHMARK(BM_ParameterValues);

void BM_EnvelopeBlock(benchmark::State& state)
{
    const Modulator adsr(20);
    float out[128];
    int32_t start = 0;
    for (auto _ : state)
    {
        adsr.EvaluateForVoice(nullptr, out, 128, start, 48000.0f, 0.0f);
        // 96,000 is 750 blocks of 128, or 2 s at 48 kHz, so start returns exactly to 0 and never
        // overflows.
        start = (start + 128) % 96000;
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 128);
}
BENCHMARK(BM_EnvelopeBlock);

void BM_IsPlayable(benchmark::State& state)
{
    StringTuning t;
    t.SetStandard();
    uint64_t mask = 0x0123456789abcdefull;
    for (auto _ : state)
    {
        // A linear congruential step, relying on unsigned wrap-around, gives a new mask each time.
        // ANDing it with its shifted self leaves roughly a quarter of the bits set, and the
        // constant keeps only bits 8 to 51.
        mask = mask * 6364136223846793005ull + 1442695040888963407ull;
        benchmark::DoNotOptimize(t.IsPlayable(mask & (mask >> 17) & 0x000fffffffffff00ull));
    }
}
BENCHMARK(BM_IsPlayable);

void BM_FindGripsSixNotes(benchmark::State& state)
{
    StringTuning t;
    t.SetStandard();
    const uint8_t chord[6] = {40, 47, 52, 56, 59, 64}; // E major
    std::vector<Grip> grips;
    for (auto _ : state)
    {
        // Emptied each round so that earlier results do not pile up; the capacity stays.
        grips.clear();
        FindGrips(t, chord, 6, grips);
        benchmark::DoNotOptimize(grips.data());
    }
}
BENCHMARK(BM_FindGripsSixNotes);
} // namespace

BENCHMARK_MAIN();
