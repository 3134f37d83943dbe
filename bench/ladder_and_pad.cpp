// The ladder filters and the Test Synth at 48 kHz against the 2,667 us block
// budget of 128 frames:
// - BM_WoogFilter: one block of the "WOOG Filter" (discretisation, then 128
//   samples at twice the rate with three tanh each), stereo in.
// - BM_VALadder: one block of the "VA Ladder", stereo in.
// - BM_PadVoice: one block of one Test Synth voice (512 oversampled samples
//   through two ladders and decimators); the "voices per core" counter is
//   the block budget over that time.
// - BM_TestSynthConstruction: the module with its 64 pad tables (64 inverse
//   FFTs of 262,144 points); "table MiB" is the memory the tables take.
#include "bench/support/TemporaryHomeMain.h"
#include "core/OndrelFrame.h"
#include "core/SignalBlock.h"
#include "framework/InstrumentKind.h"
#include "framework/MotherModuleAPI.h"
#include "instruments/StringsModule.h"
#include "instruments/StringsPadVoice.h"
#include "instruments/filters/VALadderModule.h"
#include "instruments/filters/WernerMoogModule.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr int kRate = 48000;
constexpr double kBlockBudgetNs = 128.0 * 1e9 / kRate;

void FillStereo(SignalBlock& block, long b)
{
    auto* area = static_cast<SignalBlock::StereoArea*>(block.MakeCleared(SignalBlock::kStereo));
    for (int k = 0; k < 128; ++k)
        area->left[k] = area->right[k] = 0.3f * float(std::sin(0.05 * double(b * 128 + k)));
}

template <class Module>
void RunFilter(benchmark::State& state, Module& module)
{
    SignalBlock block(128);
    block.Reserve();
    long b = 0;
    for (auto _ : state)
    {
        FillStereo(block, b++);
        module.ProcessAudioFrame(block, nullptr);
        benchmark::DoNotOptimize(block.data);
    }
}

void BM_WoogFilter(benchmark::State& state)
{
    MotherModuleAPI api(nullptr, "Tonvik", kInstrumentGuitar, 0);
    WernerMoogModule module(api);
    module.modulations[WernerMoogModule::kCutoff].SetValue(0.6);
    module.modulations[WernerMoogModule::kDamping].SetValue(0.8);
    module.modulations[WernerMoogModule::kDrive].SetValue(0.5);
    module.Prepare(true, kRate, 128);
    RunFilter(state, module);
}

void BM_VALadder(benchmark::State& state)
{
    MotherModuleAPI api(nullptr, "Tonvik", kInstrumentGuitar, 0);
    VALadderModule module(api);
    module.Prepare(true, kRate, 128);
    RunFilter(state, module);
}

// One module for the voice benchmark: its tables take a while to make.
StringsModule& SharedModule()
{
    static MotherModuleAPI api(nullptr, "Tonvik", kInstrumentGuitar, 0);
    static StringsModule module(api);
    return module;
}

void BM_PadVoice(benchmark::State& state)
{
    StringsModule& module = SharedModule();
    module.Prepare(true, kRate, 128);
    FrameVoice voice;
    voice.Start(1, 57, 57.0f, 90.0f, 0.5f, 0, 0);
    voice.age = 2;
    StringsModule::PadVoice pad(module, voice);
    std::vector<float> amplitude(128, 0.6f), cutoff(128, 0.05f);
    SignalBlock::StereoArea out{};
    out.count = 128;
    for (auto _ : state)
    {
        pad.UpdateParameters(voice, 0.0, 0, 0, 0.5f, 0.5f, 0.5f, 0.5f);
        pad.Render(&voice, out, amplitude.data(), cutoff.data(), 128);
        benchmark::DoNotOptimize(out.left[0]);
    }
    state.counters["voices per core"] =
        benchmark::Counter(kBlockBudgetNs * 1e-9 * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_TestSynthConstruction(benchmark::State& state)
{
    MotherModuleAPI api(nullptr, "Tonvik", kInstrumentGuitar, 0);
    for (auto _ : state)
    {
        auto module = std::make_unique<StringsModule>(api);
        benchmark::DoNotOptimize(module->Table(60));
    }
    state.counters["table MiB"] =
        double(StringsModule::kTables) * StringsModule::kTableSize * sizeof(double) / (1024.0 * 1024.0);
}
} // namespace

BENCHMARK(BM_WoogFilter)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VALadder)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PadVoice)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TestSynthConstruction)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    return RunBenchmarksInTemporaryHome(argc, argv);
}
