// The sequencer's note pass at 120 BPM and 48 kHz with 8 of its notes
// sounding (8 rows held over 15 steps of every bar, so the bar start also
// releases and restarts them), against what any note pass costs at least:
// one copy of the note frame.
#include "bench/support/FrameCopyPeer.h"
#include "bench/support/PlayingTransport.h"
#include "bench/support/TemporaryHomeMain.h"
#include "core/OndrelFrame.h"
#include "modules/midi/SequencerModule.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
using benchnotes::BM_FrameCopyPeer;
using benchnotes::PlayingAPI;

void BM_SequencerPass(benchmark::State& state)
{
    PlayingAPI api;
    auto module = std::make_unique<SequencerModule>(api, LoadData{});
    for (int row = 0; row < 8; ++row)
        for (int s = 0; s < 15; ++s)
            module->grid[0][row][s] = s < 7 ? 1 : 2;
    module->ObserveFrame(nullptr);
    OndrelFrame input;
    OndrelFrame* out = nullptr;
    int sounding = 0, frames = 0;
    for (auto _ : state)
    {
        out = module->ProcessNoteFrame(&input);
        module->ObserveFrame(out);
        api.Advance();
        sounding += out->notes.count;
        ++frames;
        benchmark::DoNotOptimize(out);
    }
    state.counters["mean voices"] = frames > 0 ? static_cast<double>(sounding) / frames : 0.0;
}
} // namespace

BENCHMARK(BM_SequencerPass);
BENCHMARK(BM_FrameCopyPeer);

int main(int argc, char** argv)
{
    return RunBenchmarksInTemporaryHome(argc, argv);
}
