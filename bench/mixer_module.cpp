// The mixer's audio pass per 128-frame block at 48 kHz: four buses faded,
// panned and summed, the output fader, the three scope histories and, with a
// voice playing, the trigger and the snapshots. Its share of the block's
// 2.67 ms is reported. The peer is what the output stage does without a
// mixer: the four buses summed into stereo. Both refill the four buses each
// block, as the stage does.
#include "bench/support/TemporaryHomeMain.h"
#include "core/OndrelFrame.h"
#include "core/SignalBlock.h"
#include "framework/InstrumentKind.h"
#include "framework/MotherModuleAPI.h"
#include "modules/audio/MixerModule.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
void FillBuses(SignalBlock& block, int64_t& n)
{
    auto* area = static_cast<SignalBlock::StereoBusArea*>(block.MakeCleared(SignalBlock::kStereoBuses));
    for (int k = 0; k < 128; ++k, ++n)
    {
        const float t = static_cast<float>(n % 48000) / 48000.0f;
        for (int j = 0; j < 4; ++j)
        {
            const float v = 0.2f * std::sin(6.2831853f * (110.0f + 55.0f * float(j)) * t);
            area->bus[j].left[k] = v;
            area->bus[j].right[k] = 0.5f * v;
        }
    }
}

void Report(benchmark::State& state)
{
    state.counters["block_share_%"] = benchmark::Counter(
        (128.0 / 48000.0) / 100.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_MixerAudioPass(benchmark::State& state)
{
    MotherModuleAPI api(nullptr, "Tonvik", kInstrumentGuitar, 0);
    Mixer::MixerModule mixer(api, LoadData{});
    // Without a player the module's records are its own: every fader up, the
    // pans apart, so that no bus is skipped by a zero gain.
    for (int i = 0; i < 3; ++i)
    {
        mixer.modulations[i].SetValue(0.6 + 0.1 * i);
        mixer.modulations[4 + i].SetValue(0.25 * (i + 1));
    }
    mixer.Prepare(false, 48000, 128);
    OndrelFrame frame;
    if (state.range(0) != 0)
    {
        frame.notes.voices[0].Start(1, 40, 40.3f, 1.0f, 0.5f, 0, 0);
        frame.notes.count = 1;
    }
    SignalBlock block(128);
    block.Reserve();
    int64_t n = 0;
    for (auto _ : state)
    {
        FillBuses(block, n);
        OndrelFrame* out = mixer.ProcessAudioFrame(block, &frame);
        benchmark::DoNotOptimize(out);
        benchmark::DoNotOptimize(block.data);
    }
    Report(state);
}

void BM_FourBusSumPeer(benchmark::State& state)
{
    SignalBlock block(128);
    block.Reserve();
    float left[128], right[128];
    int64_t n = 0;
    for (auto _ : state)
    {
        FillBuses(block, n);
        const SignalBlock::StereoBusArea* area = block.StereoBuses();
        for (int k = 0; k < 128; ++k)
        {
            left[k] = area->bus[0].left[k] + area->bus[1].left[k] + area->bus[2].left[k] + area->bus[3].left[k];
            right[k] = area->bus[0].right[k] + area->bus[1].right[k] + area->bus[2].right[k] + area->bus[3].right[k];
        }
        block.SetStereo(left, right);
        benchmark::DoNotOptimize(block.data);
    }
    Report(state);
}
} // namespace

BENCHMARK(BM_MixerAudioPass)->ArgName("voice")->Arg(0)->Arg(1);
BENCHMARK(BM_FourBusSumPeer);

int main(int argc, char** argv)
{
    return RunBenchmarksInTemporaryHome(argc, argv);
}
