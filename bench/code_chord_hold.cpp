// One frame of the "Code" module's chord hold with the switch on, 8 voices
// held and 16 coming in, in each kind, against the 2,667 us of a 128-sample
// block at 48 kHz. The incoming voices glide and one string is struck again
// every 4th frame, so held notes follow, are released (decaying, or held in
// "PIANO-TYPE") and give way to new ones. The peer is what every note
// module's frame costs at least: the input advancing by one frame and one
// copy of the note frame.
#include "bench/support/NoteStreams.h"
#include "bench/support/TemporaryHomeMain.h"
#include "core/OndrelFrame.h"
#include "framework/InstrumentKind.h"
#include "framework/MotherModuleAPI.h"
#include "modules/audio/CodeModule.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
using benchnotes::BM_FrameCopyPeer;

void BM_ChordHold(benchmark::State& state)
{
    MotherModuleAPI api(nullptr, "Tonvik", kInstrumentGuitar, 0);
    auto module = std::make_unique<CodeModule>(api, LoadData{});
    module->kind.store(int(state.range(1)));
    benchnotes::GlidingStream s(int(state.range(0)));
    // The first frame fills the 8 held voices; then the switch goes on.
    module->ProcessNoteFrame(s.frame.get());
    s.Next();
    module->modulations[CodeModule::kSwitch].SetValue(1.0);
    benchnotes::PlayStream(state, *module, s);
}
} // namespace

BENCHMARK(BM_FrameCopyPeer)->ArgName("voices")->Arg(16);
// kind: 0 "HOLD CHORD", 1 "PIANO-TYPE"
BENCHMARK(BM_ChordHold)->ArgsProduct({{16}, {0, 1}})->ArgNames({"voices", "kind"});

int main(int argc, char** argv)
{
    return RunBenchmarksInTemporaryHome(argc, argv);
}
