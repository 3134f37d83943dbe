// One block of note-frame rendering per output mode for 1, 6 and 16 held
// voices (bends, pressure, controller 74, two controller slots and the
// controller cache in use), against the copy of the frame into the previous
// frame that every caller makes after each call. A 256-sample block at
// 44.1 kHz lasts 5,805 us.
#include "framework/RenderFrameToMidi.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace
{
struct Setup
{
    std::unique_ptr<OndrelFrame> frame = std::make_unique<OndrelFrame>();
    std::unique_ptr<OndrelFrame> previous = std::make_unique<OndrelFrame>();
    std::unique_ptr<ControllerCache> cache = std::make_unique<ControllerCache>();
    VoiceChannelMap map;
    juce::MidiBuffer out;
    MidiRenderSettings settings;
    Modulator half{0};
    Modulator perVoice{1};

    Setup(int mode, int voices)
    {
        half.x1 = 0.5f;
        settings.mpe = mode == 2;
        settings.multiChannel = mode >= 1;
        settings.channel = mode == 0 ? 1 : 0;
        settings.bendRange = mode == 0 ? 12 : 48;
        settings.pressure = &half;
        settings.timbre = &half;
        settings.glide = &half;
        settings.slots[0] = {1, &half};
        settings.slots[1] = {2, &perVoice};
        PrepareMidiBufferForRendering(out);
        for (int k = 0; k < voices; ++k)
            frame->notes.AppendVoice()->Start(1000 + k, 40 + k, float(40 + k), 100.0f, 0.5f, 0, 0);
        Block(0);
    }

    void Block(int n)
    {
        for (int i = 0; n > 0 && i < frame->notes.count; ++i)
        {
            // PushFrame ages the voice by one frame.
            FrameVoice& v = frame->notes.voices[i];
            v.PushFrame(float(v.note) + 0.3f * std::sin(0.1f * float(n + i)), 100.0f, 0.5f, 5.8f);
        }
        out.clear();
        RenderFrameToMidi(*frame, *previous, map, settings, out, cache.get());
        *previous = *frame;
    }
};

void BM_Render(benchmark::State& state)
{
    Setup s(int(state.range(0)), int(state.range(1)));
    int n = 1;
    for (auto _ : state)
    {
        s.Block(n++);
        benchmark::DoNotOptimize(s.out.data.getRawDataPointer());
    }
    const int events = s.out.getNumEvents();
    state.counters["messages"] = double(events);
    state.SetLabel(state.range(0) == 0 ? "legacy" : (state.range(0) == 1 ? "multi-channel" : "MPE"));
}
BENCHMARK(BM_Render)->ArgsProduct({{0, 1, 2}, {1, 6, 16}})->ArgNames({"mode", "voices"});

// Peer: the whole-frame copy the caller makes after every call.
void BM_FrameCopy(benchmark::State& state)
{
    auto a = std::make_unique<OndrelFrame>();
    auto b = std::make_unique<OndrelFrame>();
    for (auto _ : state)
    {
        *b = *a;
        benchmark::DoNotOptimize(b.get());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FrameCopy);
} // namespace

BENCHMARK_MAIN();
