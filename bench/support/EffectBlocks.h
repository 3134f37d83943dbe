#pragma once

// The audio effects' block benchmark: prepares the module for 128-frame
// blocks at rate, then per iteration copies the next block of seeded noise
// (seed 5) to both channels and runs the module's audio pass on it. With
// warmUp one block runs before timing starts (for modules that build their
// stage on the first block). The peers run the same noise through a bare
// left and right unit (anything with Run(in, out, frames)).
#include "bench/support/ModuleBlockInput.h"
#include "core/OndrelFrame.h"
#include "core/SignalBlock.h"

#include <benchmark/benchmark.h>

namespace benchmodules
{
template <class Module>
void RunEffectBlocks(benchmark::State& state, Module& module, int rate, const char* label, bool warmUp = false)
{
    module.Prepare(false, rate, 128);
    SignalBlock block(128);
    block.Reserve();
    OndrelFrame frame;
    Noise noise(5);
    if (warmUp)
    {
        const float* first = noise.Next();
        block.SetStereo(first, first);
        module.ProcessAudioFrame(block, &frame);
    }
    for (auto _ : state)
    {
        const float* in = noise.Next();
        block.SetStereo(in, in);
        benchmark::DoNotOptimize(module.ProcessAudioFrame(block, &frame));
    }
    state.SetLabel(label);
}

template <class Unit>
void RunStereoPeerBlocks(benchmark::State& state, Unit& left, Unit& right)
{
    float outLeft[128], outRight[128];
    Noise noise(5);
    for (auto _ : state)
    {
        const float* in = noise.Next();
        left.Run(in, outLeft, 128);
        right.Run(in, outRight, 128);
        benchmark::DoNotOptimize(outLeft[0] + outRight[0]);
    }
    state.SetLabel("ns per 128-frame stereo block");
}
} // namespace benchmodules
