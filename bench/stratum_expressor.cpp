// The audio pass of "Stratum Expressor" on one 128-frame engine block of
// played guitar with 1, 6 and 16 held voices at 44.1 kHz; the budget is the
// 2.67 ms of a 128-sample block at 48 kHz.
#include "bench/support/TemporaryHomeMain.h"
#include "core/OndrelFrame.h"
#include "core/SignalBlock.h"
#include "framework/InstrumentKind.h"
#include "framework/MotherModuleAPI.h"
#include "modules/audio/StratumExpressorModule.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace
{
void BM_ExpressorVoices(benchmark::State& state)
{
    MotherModuleAPI api(nullptr, "Tonvik", kInstrumentGuitar, 0);
    auto module = std::make_unique<StratumExpressorModule>(api, LoadData{});
    module->Prepare(false, 44100, 128);
    module->SetParameter(3, 0.3); // Edge on: the note low-passes run too
    OndrelFrame frame;
    frame.durationInMs = 2.902494f;
    const int voices = int(state.range(0));
    for (int v = 0; v < voices; ++v)
    {
        FrameVoice* voice = frame.notes.AppendVoice();
        voice->Start(v + 1, 40 + 2 * v, float(40 + 2 * v), 80.0f, 0.5f, 0, 0);
    }
    SignalBlock block(128);
    int64_t at = 0;
    for (auto _ : state)
    {
        auto* stereo = static_cast<SignalBlock::StereoArea*>(block.MakeCleared(SignalBlock::kStereo));
        for (int i = 0; i < 128; ++i, ++at)
            stereo->left[i] = 0.3f * std::sin(0.0157f * float(at % 4000)) + 0.1f * std::sin(0.071f * float(at % 900));
        benchmark::DoNotOptimize(module->ProcessAudioFrame(block, &frame));
        for (int v = 0; v < voices; ++v)
            ++frame.notes.voices[v].age;
    }
}
} // namespace

BENCHMARK(BM_ExpressorVoices)->ArgName("voices")->Arg(1)->Arg(6)->Arg(16)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    return RunBenchmarksInTemporaryHome(argc, argv, [] {});
}
