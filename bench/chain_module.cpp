// The chain module's two block passes (note pass, then audio pass on a stereo
// block) with the enable switch on and off. The peer is what the passes
// cannot avoid: one copy of the note frame and, switched off, clearing the
// 512 stereo samples.
#include "bench/support/TemporaryHomeMain.h"
#include "core/OndrelFrame.h"
#include "core/SignalBlock.h"
#include "framework/ChainModule.h"
#include "framework/InstrumentKind.h"
#include "framework/MotherModuleAPI.h"

#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
OndrelFrame MakeFrame()
{
    OndrelFrame f;
    f.notes.count = 6;
    for (int v = 0; v < 6; ++v)
        f.notes.voices[v].Start(v + 1, 40 + 5 * v, 40.0f + 5.0f * float(v), 0.6f, 0.4f, 0, 0);
    f.controllers.push_back(64, 127);
    return f;
}

void ChainPasses(benchmark::State& state)
{
    MotherModuleAPI api(nullptr, "Tonvik", kInstrumentGuitar, 0);
    ChainModule chain(api, 1, LoadData{});
    // Without a player the module's records are its own: the audio pass reads
    // the same record the edit side sets.
    chain.modulations[0].SetValue(state.range(0) != 0 ? 1.0 : 0.0);
    OndrelFrame in = MakeFrame();
    SignalBlock block(256);
    std::vector<float> ones(256, 0.5f);
    block.SetStereo(ones.data(), ones.data());
    for (auto _ : state)
    {
        OndrelFrame* out = chain.ProcessNoteFrame(&in);
        out = chain.ProcessAudioFrame(block, out);
        benchmark::DoNotOptimize(out);
        benchmark::DoNotOptimize(block.data);
    }
}

void FrameCopyPeer(benchmark::State& state)
{
    OndrelFrame in = MakeFrame();
    auto out = std::make_unique<OndrelFrame>();
    SignalBlock block(256);
    std::vector<float> ones(256, 0.5f);
    block.SetStereo(ones.data(), ones.data());
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(&in);
        *out = in;
        if (state.range(0) == 0)
        {
            out->notes.count = 0;
            std::memset(block.Stereo()->left, 0, sizeof(float) * 256);
            std::memset(block.Stereo()->right, 0, sizeof(float) * 256);
        }
        benchmark::DoNotOptimize(out.get());
        benchmark::DoNotOptimize(block.data);
    }
}
} // namespace

BENCHMARK(ChainPasses)->ArgName("enabled")->Arg(1)->Arg(0);
BENCHMARK(FrameCopyPeer)->ArgName("enabled")->Arg(1)->Arg(0);

int main(int argc, char** argv)
{
    return RunBenchmarksInTemporaryHome(argc, argv);
}
