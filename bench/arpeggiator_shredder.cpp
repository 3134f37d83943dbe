// One frame of the arpeggiator (default up-and-down pattern, a new note on
// every sixteenth) and of the shredder (a move of a different number of
// scale steps on every sixteenth, so the whole chord is struck again) with
// 6 held notes at 120 BPM and 48 kHz, the host's display update included,
// against the 2,667 us of a 128-sample block. The strings glide around their
// notes and one is struck again every 4th frame. The peer is what every note
// module's frame costs at least: the input advancing by one frame and one
// copy of the note frame.
#include "bench/support/NoteStreams.h"
#include "bench/support/PlayingTransport.h"
#include "bench/support/TemporaryHomeMain.h"
#include "modules/midi/ArpeggiatorModule.h"
#include "modules/midi/ShredderModule.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
using benchnotes::BM_FrameCopyPeer;

// Plays six strings through the module, the transport moving on and the
// display copy refreshed once per block, as the host does.
template <typename Module>
void PlayGrid(benchmark::State& state, benchnotes::PlayingAPI& api, Module& module)
{
    benchnotes::GlidingStream s(int(state.range(0)));
    benchnotes::PlayStream(state, module, s, [&](int) {
        module.ObserveFrame(nullptr);
        api.Advance();
    });
}

void BM_Arpeggiator(benchmark::State& state)
{
    benchnotes::PlayingAPI api;
    auto module = std::make_unique<ArpeggiatorModule>(api, LoadData{});
    PlayGrid(state, api, *module);
}

void BM_Shredder(benchmark::State& state)
{
    benchnotes::PlayingAPI api;
    auto module = std::make_unique<ShredderModule>(api, LoadData{});
    const int moves[16] = {0, 1, 2, 3, 4, 5, 6, 7, 0, -1, -2, -3, -4, -5, -6, -7};
    for (int s = 0; s < 16; ++s)
    {
        module->grid[0][ShredderModule::kStayRow][s] = 0;
        module->grid[0][ShredderModule::kStayRow + moves[s]][s] = 1;
    }
    PlayGrid(state, api, *module);
}
} // namespace

BENCHMARK(BM_FrameCopyPeer)->ArgName("voices")->Arg(6);
BENCHMARK(BM_Arpeggiator)->ArgName("voices")->Arg(6);
BENCHMARK(BM_Shredder)->ArgName("voices")->Arg(6);

int main(int argc, char** argv)
{
    return RunBenchmarksInTemporaryHome(argc, argv);
}
