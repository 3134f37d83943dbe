#pragma once

// The samplers' block benchmark: state.range(0) voices, firstNote + step x i,
// held with a slight vibrato while the prepared sampler renders 128-frame
// stereo blocks; counts the voices the sampler holds at the end and gives the
// RMS of the last block's left channel (0 when the voices have gone silent).
#include "core/OndrelFrame.h"
#include "core/SignalBlock.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace benchsampler
{
template <class Sampler>
void RunSamplerBlocks(benchmark::State& state, Sampler& sampler, float rate, int firstNote, int step)
{
    OndrelFrame frame;
    frame.durationInMs = 128.0f * 1000.0f / rate;
    const int voices = int(state.range(0));
    for (int i = 0; i < voices; ++i)
    {
        const int note = firstNote + step * i;
        frame.notes.AppendVoice()->Start(i + 1, note, float(note), 90.0f, 0.5f, 0, 0);
    }
    SignalBlock block(128);
    block.Reserve();
    long b = 0;
    for (auto _ : state)
    {
        block.frames = 128;
        block.MakeCleared(SignalBlock::kStereo);
        sampler.ProcessAudioFrame(block, &frame);
        benchmark::DoNotOptimize(block.data);
        for (int i = 0; i < frame.notes.count; ++i)
        {
            FrameVoice& v = frame.notes.voices[i];
            v.PushFrame(float(v.note) + 0.1f * float(std::sin(0.05 * double(b) + i)), 80.0f, 0.5f, frame.durationInMs);
        }
        ++b;
    }
    state.counters["voices"] = double(sampler.GetVoices().Count());
    double sum = 0.0;
    if (const SignalBlock::StereoArea* out = block.AsStereo())
        for (int i = 0; i < out->count; ++i)
            sum += double(out->left[i]) * out->left[i];
    state.counters["rms"] = std::sqrt(sum / 128.0);
}
} // namespace benchsampler
