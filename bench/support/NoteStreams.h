#pragma once

// Played note streams for the note-module benchmarks.
#include "core/OndrelFrame.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace benchnotes
{
// A tracker's stream: voices two semitones apart at different levels,
// gliding by up to 0.4 semitones; every 4th frame one string in turn is
// struck again a semitone up or down (a new voice of age 1).
class GlidingStream
{
public:
    explicit GlidingStream(int voices)
    {
        frame->durationInMs = 128.0f / 48.0f;
        for (int k = 0; k < voices; ++k)
        {
            FrameVoice* v = frame->notes.AppendVoice();
            v->Start(1 + k, 40 + 2 * k, float(40 + 2 * k), 30.0f + 6.0f * float(k), 0.5f, 0, k % 7);
        }
    }
    void Next()
    {
        ++n;
        const int count = frame->notes.count;
        const int restruck = n % 4 == 0 && count > 0 ? (n / 4) % count : -1;
        for (int k = 0; k < count; ++k)
        {
            FrameVoice& v = frame->notes.voices[k];
            const float glide = 0.4f * std::sin(0.05f * float(n) + float(k));
            if (k == restruck)
            {
                const int32_t note = v.note + ((n / 4 / count) % 2 == 0 ? 1 : -1); // up, then back down
                v.Start(nextId++, note, float(note) + glide, 80.0f, 0.5f, 0, v.extra);
            }
            else
                v.PushFrame(float(v.note) + glide, 30.0f + 6.0f * float(k), 0.5f, frame->durationInMs);
        }
    }
    std::unique_ptr<OndrelFrame> frame = std::make_unique<OndrelFrame>();
    int n = 0;
    int32_t nextId = 1000;
};

// What every note module's frame costs at least: the input advancing by one
// frame and one copy of the note frame.
inline void BM_FrameCopyPeer(benchmark::State& state)
{
    GlidingStream s(int(state.range(0)));
    auto out = std::make_unique<OndrelFrame>();
    for (auto _ : state)
    {
        s.Next();
        *out = *s.frame;
        benchmark::DoNotOptimize(out.get());
    }
}

// Plays the stream through the module, one frame per iteration, and reports
// how many voices the last output frame held. beforeFrame(n) runs first in
// iteration n (1, 2, ...), for benchmarks that move a knob as they play.
template <typename Module, typename BeforeFrame>
void PlayStream(benchmark::State& state, Module& module, GlidingStream& s, BeforeFrame beforeFrame)
{
    OndrelFrame* out = nullptr;
    int frames = 0;
    for (auto _ : state)
    {
        beforeFrame(++frames);
        out = module.ProcessNoteFrame(s.frame.get());
        s.Next();
        benchmark::DoNotOptimize(out);
    }
    state.counters["voices out"] = double(out != nullptr ? out->notes.count : 0);
}

template <typename Module>
void PlayStream(benchmark::State& state, Module& module, GlidingStream& s)
{
    PlayStream(state, module, s, [](int) {});
}

} // namespace benchnotes
