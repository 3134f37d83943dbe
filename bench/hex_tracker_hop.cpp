// One hop of the hex tracker (six string trackers: 12 transforms of 4096
// points, six chain searches of 148 trial notes, then the merge) with one,
// three and six plucked strings sounding: mean and worst time per hop, to
// set against the 5.3-5.8 ms a 256-sample hop lasts at 48/44.1 kHz. The
// bass tracker's hop (bench_bass_tracker_hop) is the neighbour to compare.
#include "bench/support/HopTiming.h"
#include "bench/support/TemporaryHomeMain.h"
#include "core/OndrelFrame.h"
#include "core/SignalBlock.h"
#include "tests/framework/ModuleTestSupport.h"
#include "trackers/hex/HexTrackerModule.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
constexpr int kRate = 44100;
constexpr int kOpen[6] = {40, 45, 50, 55, 59, 64};

void HexHop(benchmark::State& state)
{
    const int strings = static_cast<int>(state.range(0));
    moduletest::TestModuleAPI api(5);
    HexTrackerModule hex(api);
    hex.Prepare(false, kRate, 128);

    SignalBlock block(256);
    block.Reserve();
    OndrelFrame work;
    int64_t position = 0;
    // String s on its default channel 7 - s, two frets up.
    auto feed = [&] {
        auto* buses = static_cast<SignalBlock::StereoBusArea*>(block.MakeCleared(SignalBlock::kStereoBuses));
        for (int s = 0; s < strings; ++s)
        {
            const int c = 7 - s;
            float* out = (c % 2) == 0 ? buses->bus[c / 2].left : buses->bus[c / 2].right;
            const double f0 = NoteToFrequency(kOpen[s] + 2);
            for (int i = 0; i < 256; ++i)
            {
                const double t = static_cast<double>(position + i) / kRate;
                double x = 0.0;
                for (int k = 1; k <= 8; ++k)
                    x += 0.3 / k * std::sin(2.0 * M_PI * k * f0 * t);
                out[i] = static_cast<float>(x * std::exp(-0.3 * std::fmod(t, 3.0)));
            }
        }
        position += 256;
    };
    for (int h = 0; h < 40; ++h)
    {
        feed();
        hex.AnalyseBlock(block, work);
    }

    TimeHops(state, kRate, feed, [&] { return hex.AnalyseBlock(block, work); });
}
BENCHMARK(HexHop)->Arg(1)->Arg(3)->Arg(6)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    return RunBenchmarksInTemporaryHome(argc, argv, [] {});
}
