// Cost of recording widgets into texture layers, and of the label check that
// lets a static panel skip its redraw. "allocs" counts heap allocations per
// repaint once the layers have grown: it should be 0.

#include <benchmark/benchmark.h>

#include "core/Texture.h"
#include "tests/support/AllocationCounter.h"

TONVIK_DEFINE_ALLOCATION_HOOKS

namespace
{
template <typename Paint>
void Repaint(benchmark::State& state, Paint paint)
{
    SecretTexture t;
    paint(t); // let the layers grow once
    int64_t bytes = 0;
    const tonvik::test::ScopedAllocationCount count;
    for (auto _ : state)
    {
        t.Clear();
        paint(t);
        bytes += t.layer0.Size() + t.layer1.Size() + t.layer2.Size();
        benchmark::DoNotOptimize(t.layer0.buffer.data);
    }
    state.counters["allocs"] =
        benchmark::Counter(static_cast<double>(count.Allocations()), benchmark::Counter::kAvgIterations);
    state.SetBytesProcessed(bytes);
}

void BM_KnobRepaint(benchmark::State& state)
{
    Canvas2::Style style;
    style.flat = static_cast<uint8_t>(state.range(0));
    float v = 0.0f;
    Repaint(state, [&](SecretTexture& t) {
        v = v > 1.0f ? 0.0f : v + 0.01f;
        t.DrawKnob(v, 0, true, style, "DRIVE", nullptr);
    });
}
BENCHMARK(BM_KnobRepaint)->Arg(0)->Arg(1);

void BM_DialRepaint(benchmark::State& state)
{
    Repaint(state, [](SecretTexture& t) { t.DrawDial(0.0f, 0.7f, false, false); });
}
BENCHMARK(BM_DialRepaint);

void BM_IconSwitchRepaint(benchmark::State& state)
{
    Canvas2::Style style;
    Repaint(state, [&](SecretTexture& t) { t.DrawSwitch('S', false, true, style); });
}
BENCHMARK(BM_IconSwitchRepaint);

// A static label: the texture finds its text and records nothing.
void BM_UnchangedLabelCheck(benchmark::State& state)
{
    SecretTexture t;
    t.DrawTitledPanel("REVERB");
    const char* captions[12] = {"SIZE",  "DAMP",  "MIX", "PRE",  "LOW",   "HIGH",
                                "WIDTH", "DECAY", "MOD", "RATE", "DEPTH", "GAIN"};
    t.DrawCaptions3x4(captions);
    for (auto _ : state)
    {
        t.DrawGreyLabel("GAIN");
        benchmark::DoNotOptimize(t.layer0.Size());
    }
}
BENCHMARK(BM_UnchangedLabelCheck);
}

BENCHMARK_MAIN();
