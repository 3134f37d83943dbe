// One 128-frame block at 48 kHz of each synth module and piano host with
// eight notes gliding by up to 0.4 semitones (one struck again every fourth
// block), in ns per block against the 2,667 us block budget:
// - BM_JX10Module, BM_DX10Module: the modules as the rack runs them (records
//   into the program, frame -> MIDI -> engine).
// - BM_PianoHost, BM_EPianoHost: the chain hosts (frame -> semitones -> MIDI
//   -> engine).
#include "bench/support/NoteStreams.h"
#include "bench/support/TemporaryHomeMain.h"
#include "core/OndrelFrame.h"
#include "core/SignalBlock.h"
#include "framework/InstrumentKind.h"
#include "framework/MotherModuleAPI.h"
#include "instruments/synths/DX10SynthModule.h"
#include "instruments/synths/EPianoSynth.h"
#include "instruments/synths/JX10SynthModule.h"
#include "instruments/synths/PianoSynth.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int kRate = 48000;
constexpr int kVoices = 8;

template <typename Run>
void RunBlocks(benchmark::State& state, Run&& run)
{
    SignalBlock block(128);
    block.Reserve();
    benchnotes::GlidingStream notes(kVoices);
    for (auto _ : state)
    {
        block.MakeCleared(SignalBlock::kStereo);
        run(block, *notes.frame);
        benchmark::DoNotOptimize(block.data);
        notes.Next();
    }
}

template <typename Module>
void BM_Module(benchmark::State& state)
{
    MotherModuleAPI api(nullptr, "Tonvik", kInstrumentGuitar, 0);
    Module module(api, LoadData{});
    module.Prepare(true, kRate, 128);
    RunBlocks(state, [&](SignalBlock& block, OndrelFrame& frame) { module.ProcessAudioFrame(block, &frame); });
}

template <typename Host>
void BM_Host(benchmark::State& state)
{
    Host host{LoadData{}};
    host.Prepare(kRate, 128);
    RunBlocks(state, [&](SignalBlock& block, OndrelFrame& frame) { host.ProcessAudioFrame(block, &frame); });
}

void BM_JX10Module(benchmark::State& state)
{
    BM_Module<JX10SynthModule>(state);
}
void BM_DX10Module(benchmark::State& state)
{
    BM_Module<DX10SynthModule>(state);
}
void BM_PianoHost(benchmark::State& state)
{
    BM_Host<PianoSynth>(state);
}
void BM_EPianoHost(benchmark::State& state)
{
    BM_Host<EPianoSynth>(state);
}
} // namespace

BENCHMARK(BM_JX10Module)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_DX10Module)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_PianoHost)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_EPianoHost)->Unit(benchmark::kNanosecond);

int main(int argc, char** argv)
{
    return RunBenchmarksInTemporaryHome(argc, argv);
}
