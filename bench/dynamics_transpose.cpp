// One frame of the dynamics module with every stage working (compression,
// hold, tone tilt, partial tilt), of the transposer with its switch on and of
// the vibrato (a short onset, so most notes swing), for 8 and 16 played voices, against the 2,667 us of a 128-sample block at
// 48 kHz. Voices glide around their notes and one string in turn is struck
// again every 4th frame; every 16th frame the transposer's semitone knob
// moves, so every note is ended and struck again. The peer is what every
// note module's frame costs at least: the input advancing by one frame and
// one copy of the note frame. A last case scales a split block (kind 6).
#include "bench/support/NoteStreams.h"
#include "bench/support/TemporaryHomeMain.h"
#include "core/OndrelFrame.h"
#include "core/SignalBlock.h"
#include "framework/InstrumentKind.h"
#include "framework/MotherModuleAPI.h"
#include "modules/midi/DynamicsModule.h"
#include "modules/midi/TransposeModule.h"
#include "modules/midi/VibratoModule.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace
{
using benchnotes::BM_FrameCopyPeer;
using Stream = benchnotes::GlidingStream;

void BM_Dynamics(benchmark::State& state)
{
    MotherModuleAPI api(nullptr, "Tonvik", kInstrumentGuitar, 0);
    auto module = std::make_unique<DynamicsModule>(api, LoadData{});
    module->modulations[DynamicsModule::kCompress].SetValue(0.5);
    module->modulations[DynamicsModule::kHold].SetValue(0.2);
    module->modulations[DynamicsModule::kTone].SetValue(0.8);
    module->modulations[DynamicsModule::kBrightness].SetValue(0.7);
    Stream s(int(state.range(0)));
    benchnotes::PlayStream(state, *module, s);
}

void BM_Transpose(benchmark::State& state)
{
    MotherModuleAPI api(nullptr, "Tonvik", kInstrumentGuitar, 0);
    auto module = std::make_unique<TransposeModule>(api, LoadData{});
    module->modulations[TransposeModule::kSwitch].SetValue(1.0);
    Stream s(int(state.range(0)));
    benchnotes::PlayStream(state, *module, s, [&module](int frames) {
        if (frames % 16 == 0)
            module->modulations[TransposeModule::kSemitones].SetValue((frames / 16) % 2 == 0 ? 0.5 : 0.75);
    });
}

void BM_Vibrato(benchmark::State& state)
{
    MotherModuleAPI api(nullptr, "Tonvik", kInstrumentGuitar, 0);
    auto module = std::make_unique<VibratoModule>(api, LoadData{});
    module->Prepare(false, 48000, 128);
    module->modulations[VibratoModule::kOnset].SetValue(0.02);
    Stream s(int(state.range(0)));
    benchnotes::PlayStream(state, *module, s);
}

void BM_TransposeSplitBlock(benchmark::State& state)
{
    MotherModuleAPI api(nullptr, "Tonvik", kInstrumentGuitar, 0);
    auto module = std::make_unique<TransposeModule>(api, LoadData{});
    module->modulations[TransposeModule::kSwitch].SetValue(1.0);
    SignalBlock block(128);
    block.AsSplit(48000.0)->part[0][0] = 1.0f;
    OndrelFrame frame;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(module->ProcessAudioFrame(block, &frame));
        if (block.Split()->part[0][0] < 1.0e-30f)
            block.Split()->part[0][0] = 1.0f;
    }
}
} // namespace

BENCHMARK(BM_FrameCopyPeer)->ArgName("voices")->Arg(8)->Arg(16);
BENCHMARK(BM_Dynamics)->ArgName("voices")->Arg(8)->Arg(16);
BENCHMARK(BM_Transpose)->ArgName("voices")->Arg(8)->Arg(16);
BENCHMARK(BM_Vibrato)->ArgName("voices")->Arg(8)->Arg(16);
BENCHMARK(BM_TransposeSplitBlock);

int main(int argc, char** argv)
{
    return RunBenchmarksInTemporaryHome(argc, argv);
}
