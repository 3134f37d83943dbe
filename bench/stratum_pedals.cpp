// One block of the Stratum AMP pedals on a split block of 128 partials (Swell
// at knob 0.5, every partial following a changing magnitude; Whammy with 16
// voices and its knob sweeping), one partial resynthesis of a sounding
// 256-partial frame, and the transient/tonal split of a 256-frame stereo
// block of played guitar for 1, 6 and 16 held voices; the budget is the
// 5.3 ms of a 256-sample block at 48 kHz.
#include "bench/support/TemporaryHomeMain.h"
#include "core/OndrelFrame.h"
#include "core/SignalBlock.h"
#include "framework/InstrumentKind.h"
#include "framework/MotherModuleAPI.h"
#include "modules/audio/ResynthesizePartials.h"
#include "modules/audio/StratumAmp2Module.h"
#include "modules/audio/StratumSwellModule.h"
#include "modules/audio/StratumWhammyModule.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace
{
// Fills three rows for all 256 partials from the index and frame number. With i = 3 and frame = 10
// they get 328, 0.37 x (30 % 17) = 4.81 and 0.01 + 0.005 x (13 % 7) = 0.04. The second row repeats
// every 17 frames and the third every 7, so the whole input repeats after 119.
void FillSplit(SignalBlock::SplitArea& split, int frame)
{
    for (int i = 0; i < 256; ++i)
    {
        split.part[0][i] = 82.0f * float(i + 1);
        split.part[1][i] = 0.37f * float(i * frame % 17);
        split.part[2][i] = 0.01f + 0.005f * float((i + frame) % 7);
    }
}

void BM_Swell(benchmark::State& state)
{
    MotherModuleAPI api(nullptr, "Tonvik", kInstrumentGuitar, 0);
    auto module = std::make_unique<StratumSwellModule>(api, LoadData{});
    module->modulations[StratumSwellModule::kSwell].SetValue(0.5);
    SignalBlock block(128);
    SignalBlock::SplitArea* split = block.AsSplit(48000.0);
    OndrelFrame frame;
    int n = 0;
    for (auto _ : state)
    {
        // The refill sits inside the timed loop, so its 768 float writes count towards the
        // reported time.
        FillSplit(*split, n++);
        benchmark::DoNotOptimize(module->ProcessAudioFrame(block, &frame));
    }
}

void BM_Whammy(benchmark::State& state)
{
    MotherModuleAPI api(nullptr, "Tonvik", kInstrumentGuitar, 0);
    auto module = std::make_unique<StratumWhammyModule>(api, LoadData{});
    SignalBlock block(128);
    SignalBlock::SplitArea* split = block.AsSplit(48000.0);
    OndrelFrame frame;
    for (int v = 0; v < 16; ++v)
    {
        // Ids run from 1 to 16, notes from 40 to 70 in whole tones.
        FrameVoice* voice = frame.notes.AppendVoice();
        voice->Start(v + 1, 40 + 2 * v, float(40 + 2 * v), 80.0f, 0.5f, 0, 0);
    }
    int n = 0;
    for (auto _ : state)
    {
        // Sweeps the knob from 0 to 1 in 64 steps, then jumps back: n = 63 gives 1.0, n = 64 gives
        // 0. The next line increments n, so knob and input share one frame number.
        module->modulations[StratumWhammyModule::kWhammy].SetValue(double(n % 64) / 63.0);
        FillSplit(*split, n++);
        benchmark::DoNotOptimize(module->ProcessAudioFrame(block, &frame));
    }
}

void BM_ResynthesizePartials(benchmark::State& state)
{
    SignalBlock::SplitArea split{};
    // Lives outside the loop so that state left by one call reaches the next.
    ResynthesisState resynthesis;
    float out[256];
    int n = 0;
    for (auto _ : state)
    {
        FillSplit(split, n++);
        ResynthesizePartials(split, 1.0f, resynthesis, out);
        benchmark::DoNotOptimize(out[17]);
    }
}
void BM_SplitVoices(benchmark::State& state)
{
    MotherModuleAPI api(nullptr, "Tonvik", kInstrumentGuitar, 0);
    auto module = std::make_unique<StratumAmp2Module>(api);
    module->Prepare(false, 48000, 256);
    OndrelFrame frame;
    const int voices = int(state.range(0));
    for (int v = 0; v < voices; ++v)
    {
        FrameVoice* voice = frame.notes.AppendVoice();
        voice->Start(v + 1, 40 + 2 * v, float(40 + 2 * v), 80.0f, 0.5f, 0, 0);
        for (FramePartial& p : voice->partials)
            p.rawAmplitude = 0.5f;
    }
    SignalBlock block(256);
    int64_t at = 0;
    for (auto _ : state)
    {
        auto* stereo = static_cast<SignalBlock::StereoArea*>(block.MakeCleared(SignalBlock::kStereo));
        // The counter runs on across blocks, so the sines continue over block edges. The moduli
        // keep the float arguments small; 4000 x 0.0157 is about 62.8, ten full turns, so the
        // louder sine wraps almost without a step.
        for (int i = 0; i < 256; ++i, ++at)
            stereo->left[i] = 0.3f * std::sin(0.0157f * float(at % 4000)) + 0.1f * std::sin(0.071f * float(at % 900));
        benchmark::DoNotOptimize(module->ProcessAudioFrame(block, &frame));
        // Ages the voices by one per block, as held notes; otherwise this loop would present them
        // at the same age each time.
        for (int v = 0; v < voices; ++v)
            ++frame.notes.voices[v].age;
    }
}
} // namespace

BENCHMARK(BM_Swell);
BENCHMARK(BM_Whammy);
BENCHMARK(BM_ResynthesizePartials);
BENCHMARK(BM_SplitVoices)->ArgName("voices")->Arg(1)->Arg(6)->Arg(16)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    return RunBenchmarksInTemporaryHome(argc, argv, [] {});
}
