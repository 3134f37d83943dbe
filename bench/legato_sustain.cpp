// One frame of the legato module (stealing range 2, 20 ms extension) and of
// the sustain module in each kind with the pedal down (after one frame with
// it up), for 8 and 16 played voices, against the 2,667 us of a 128-sample
// block at 48 kHz. Voices glide around their notes and one string is struck
// again every 4th frame, so notes are stolen, held on, frozen, faded and rung
// on all the time. The peer is what every note module's frame costs at least:
// the input advancing by one frame and one copy of the note frame.
#include "bench/support/NoteStreams.h"
#include "bench/support/TemporaryHomeMain.h"
#include "core/OndrelFrame.h"
#include "framework/InstrumentKind.h"
#include "framework/MotherModuleAPI.h"
#include "modules/midi/LegatoModule.h"
#include "modules/midi/SustainModule.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace
{
using benchnotes::BM_FrameCopyPeer;
using Stream = benchnotes::GlidingStream;

void BM_Legato(benchmark::State& state)
{
    MotherModuleAPI api(nullptr, "Tonvik", kInstrumentGuitar, 0);
    auto module = std::make_unique<LegatoModule>(api, LoadData{});
    module->stealingRange.store(2);
    module->extensionMs.store(20);
    Stream s(int(state.range(0)));
    benchnotes::PlayStream(state, *module, s);
}

void BM_Sustain(benchmark::State& state)
{
    MotherModuleAPI api(nullptr, "Tonvik", kInstrumentGuitar, 0);
    auto module = std::make_unique<SustainModule>(api, LoadData{});
    module->kind.store(int(state.range(1)));
    Stream s(int(state.range(0)));
    // The chord sounds before the pedal goes down (freeze holds it).
    module->ProcessNoteFrame(s.frame.get());
    s.Next();
    module->modulations[SustainModule::kPedal].SetValue(1.0);
    benchnotes::PlayStream(state, *module, s);
}
} // namespace

BENCHMARK(BM_FrameCopyPeer)->ArgName("voices")->Arg(8)->Arg(16);
BENCHMARK(BM_Legato)->ArgName("voices")->Arg(8)->Arg(16);
// kind: 0 infinite, 1 freeze, 2 piano
BENCHMARK(BM_Sustain)->ArgsProduct({{8, 16}, {0, 1, 2}})->ArgNames({"voices", "kind"});

int main(int argc, char** argv)
{
    return RunBenchmarksInTemporaryHome(argc, argv);
}
