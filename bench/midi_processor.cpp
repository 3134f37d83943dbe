// The frame pass of the "Deded Iruvi" note processor (ended voices, the
// stored copy of the input, the output's context and the per-note notices)
// on a frame of 0, 6 and 16 voices. The peer is what the pass cannot avoid:
// one copy of the note frame.
#include "core/OndrelFrame.h"
#include "core/SignalBlock.h"
#include "framework/ChordWheelProcessor.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
OndrelFrame MakeFrame(int voices)
{
    OndrelFrame f;
    for (int v = 0; v < voices; ++v)
        f.notes.AppendVoice()->Start(v + 1, 40 + 3 * v, 40.2f + 3.0f * float(v), 60.0f, 0.5f, 0, 0);
    f.controllers.push_back(64, 127);
    return f;
}

void ChordWheelFramePass(benchmark::State& state)
{
    auto wheel = std::make_unique<ChordWheelProcessor>();
    OndrelFrame in = MakeFrame(static_cast<int>(state.range(0)));
    SignalBlock block(128);
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(&in);
        OndrelFrame* out = wheel->ProcessAudioFrame(block, wheel->ProcessNoteFrame(&in));
        benchmark::DoNotOptimize(out);
    }
}

void FrameCopyPeer(benchmark::State& state)
{
    OndrelFrame in = MakeFrame(static_cast<int>(state.range(0)));
    auto out = std::make_unique<OndrelFrame>();
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(&in);
        *out = in;
        benchmark::DoNotOptimize(out.get());
    }
}
} // namespace

BENCHMARK(ChordWheelFramePass)->ArgName("voices")->Arg(0)->Arg(6)->Arg(16);
BENCHMARK(FrameCopyPeer)->ArgName("voices")->Arg(0)->Arg(6)->Arg(16);

BENCHMARK_MAIN();
