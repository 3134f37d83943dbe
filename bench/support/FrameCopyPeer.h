#pragma once

// The peer of the note-frame module benchmarks (looper, sequencer): copying a
// frame of eight sounding voices, the least a pass that hands on a frame does.
#include "core/OndrelFrame.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace benchnotes
{
inline void BM_FrameCopyPeer(benchmark::State& state)
{
    OndrelFrame in;
    for (int v = 0; v < 8; ++v)
        in.notes.AppendVoice()->Start(v + 1, 40 + v, 40.0f + float(v), 84.0f, 0.5f, 0, 0);
    auto out = std::make_unique<OndrelFrame>();
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(&in);
        *out = in;
        benchmark::DoNotOptimize(out.get());
    }
}
} // namespace benchnotes
