// One hop of the bass tracker's analysis (three high-passes, three 8192-point
// transforms, peak lists and the note core with its voice assignment), for
// one, two and three sounding bass notes: mean and worst time per hop, to set
// against the 5.3-5.8 ms a 256-sample hop lasts at 48/44.1 kHz.
#include "bench/support/HopTiming.h"
#include "bench/support/TemporaryHomeMain.h"
#include "core/OndrelFrame.h"
#include "core/SignalBlock.h"
#include "tests/framework/ModuleTestSupport.h"
#include "trackers/bass/TrioTrackingModule.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
constexpr int kRate = 44100;
constexpr float kNotes[3] = {28.0f, 40.0f, 47.0f};

void BassHop(benchmark::State& state)
{
    const int notes = static_cast<int>(state.range(0));
    moduletest::TestModuleAPI api(5);
    TrioTrackingModule trio(api, 28, 1024.0f);
    trio.Prepare(false, kRate, 256);
    OndrelFrame period;
    period.durationInMs = 256.0f / kRate * 1000.0f;

    SignalBlock block(256);
    block.Reserve();
    int64_t position = 0;
    auto feed = [&] {
        auto* mono = static_cast<SignalBlock::MonoArea*>(block.MakeCleared(SignalBlock::kMono));
        for (int i = 0; i < 256; ++i, ++position)
        {
            const double t = static_cast<double>(position) / kRate;
            double x = 0.0;
            for (int n = 0; n < notes; ++n)
                for (int k = 1; k <= 8; ++k)
                    x += 0.2 / k * std::exp(-0.3 * t) * std::sin(2.0 * M_PI * k * NoteToFrequency(kNotes[n]) * t);
            mono->samples[i] = static_cast<float>(x);
        }
    };
    for (int h = 0; h < 40; ++h)
    {
        feed();
        trio.ProcessAudioFrame(block, &period);
    }

    TimeHops(state, kRate, feed, [&] { return trio.ProcessAudioFrame(block, &period); });
}
BENCHMARK(BassHop)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    return RunBenchmarksInTemporaryHome(argc, argv, [] {});
}
