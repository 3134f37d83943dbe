// One frame of the retuning module in wheel mode (7 steps, one step's value
// swinging every 16th frame so that its notes end and start again) and in
// file mode (a just-intonation scale read from a real .scl file), for 8
// played voices, against the 2,667 us of a 128-sample block at 48 kHz. The
// peer is what every note module's frame costs at least: the input advancing
// by one frame and one copy of the note frame.
#include "bench/support/NoteStreams.h"
#include "bench/support/TemporaryHomeMain.h"
#include "core/OndrelFrame.h"
#include "framework/InstrumentKind.h"
#include "framework/MotherModuleAPI.h"
#include "modules/midi/RetuningModule.h"

#include <benchmark/benchmark.h>

#include <juce_core/juce_core.h>

#include <memory>

namespace
{
using benchnotes::BM_FrameCopyPeer;
using Stream = benchnotes::GlidingStream;

const char* const kJust = "! just.scl\n!\nFive-limit just intonation\n 12\n!\n 16/15\n 9/8\n 6/5\n 5/4\n 4/3\n"
                          " 45/32\n 3/2\n 8/5\n 5/3\n 9/5\n 15/8\n 2/1\n";

void BM_RetuningWheel(benchmark::State& state)
{
    MotherModuleAPI api(nullptr, "Tonvik", kInstrumentGuitar, 0);
    auto module = std::make_unique<RetuningModule>(api, LoadData{});
    module->SetStepCount(7);
    module->modulations[3].SetValue(0.9);
    Stream s(int(state.range(0)));
    benchnotes::PlayStream(state, *module, s, [&module](int frames) {
        if (frames % 16 == 0)
            module->modulations[2].SetValue((frames / 16) % 2 == 0 ? 0.5 : 0.9);
    });
}

void BM_RetuningFile(benchmark::State& state)
{
    const juce::File file = juce::File::createTempFile("just.scl");
    file.replaceWithText(kJust);
    MotherModuleAPI api(nullptr, "Tonvik", kInstrumentGuitar, 0);
    auto module = std::make_unique<RetuningModule>(api, LoadData{});
    if (!module->LoadResource(file.getFullPathName().toStdString()).empty())
        state.SkipWithError("the scale did not load");
    Stream s(int(state.range(0)));
    benchnotes::PlayStream(state, *module, s);
    file.deleteFile();
}
} // namespace

BENCHMARK(BM_FrameCopyPeer)->ArgName("voices")->Arg(8);
BENCHMARK(BM_RetuningWheel)->ArgName("voices")->Arg(8);
BENCHMARK(BM_RetuningFile)->ArgName("voices")->Arg(8);

int main(int argc, char** argv)
{
    return RunBenchmarksInTemporaryHome(argc, argv);
}
