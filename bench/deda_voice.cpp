// The modelled instruments' voice at 48 kHz against the 2,667 us budget of a
// 128-frame block, and the cost of reading their tables:
// - BM_DedaOscillators: one block of the oscillator bank of a note at MIDI 40
//   (127 harmonics, 32 groups, both channels): eight 16-sample chunks, each
//   retuning every group and sounding it; arg 1 the four-lane form, 0 the
//   plain one. voices_per_core is the budget over the time of one block.
// - BM_DedaVoice: the whole voice block (table row, loudness, oscillators) of
//   the "Sax" instrument at MIDI 40.
// - BM_PianoTablesLoad: decoding and reading the 30 MB "Piano" tables, as the
//   instrument's constructor does on the thread that makes it.
#include "bench/support/TemporaryHomeMain.h"
#include "core/OndrelFrame.h"
#include "core/SignalBlock.h"
#include "framework/InstrumentKind.h"
#include "framework/MotherModuleAPI.h"
#include "instruments/DEDA2Module.h"
#include "instruments/DEDAVoice.h"
#include "instruments/DedaResources.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace
{
constexpr int kRate = 48000;
constexpr double kBlockBudgetSeconds = 128.0 / kRate;
constexpr int kNote = 40;
using Voice = DEDA2Module::DEDAVoice;

void BM_DedaOscillators(benchmark::State& state)
{
    const bool fourLane = state.range(0) != 0;
    static Voice::Group groups[Voice::kGroups];
    const float w = static_cast<float>(NoteToFrequency(kNote) / kRate);
    float left[128], right[128];
    for (auto _ : state)
    {
        for (int chunk = 0; chunk < 8; ++chunk)
        {
            for (int g = 0; g < Voice::kGroups; ++g)
            {
                float h[4], f[4], a[4];
                for (int l = 0; l < 4; ++l)
                {
                    h[l] = static_cast<float>(4 * g + l);
                    f[l] = std::min(0.99f, h[l] * w);
                    a[l] = 0.01f / (1.0f + h[l]);
                }
                Voice::UpdateOscillatorGroup(groups[g], h, f, a, 0.04f);
            }
            if (fourLane)
                Voice::SoundGroups(groups, Voice::kGroups, left + 16 * chunk, right + 16 * chunk);
            else
                Voice::SoundGroupsScalar(groups, Voice::kGroups, left + 16 * chunk, right + 16 * chunk);
        }
        benchmark::DoNotOptimize(left);
        benchmark::DoNotOptimize(right);
    }
    state.counters["voices_per_core"] =
        benchmark::Counter(double(state.iterations()) * kBlockBudgetSeconds, benchmark::Counter::kIsRate);
}

void BM_DedaVoice(benchmark::State& state)
{
    MotherModuleAPI api(nullptr, "Tonvik", kInstrumentGuitar, 0);
    DEDA2Module sax(api, "Sax", 1.0f);
    sax.Prepare(true, kRate, 128);
    FrameVoice v;
    v.Start(1, kNote, float(kNote), 90.0f, 0.5f, 0, 0);
    for (FramePartial& p : v.partials)
        p.amplitude = 0.05f;
    auto voice = sax.CreateVoice(v);
    SignalBlock::StereoArea block{};
    block.count = 128;
    float amp[128], cut[128];
    std::fill(amp, amp + 128, 0.7f);
    std::fill(cut, cut + 128, 0.1f);
    for (auto _ : state)
    {
        voice->Render(&v, block, amp, cut, 128);
        benchmark::DoNotOptimize(block.left);
        v.PushFrame(float(kNote), 90.0f, 0.5f, 2.67f);
        if (v.age > 2000)
            v.age = 1;
    }
    state.counters["harmonics"] = double(static_cast<Voice&>(*voice).HarmonicCount());
    state.counters["voices_per_core"] =
        benchmark::Counter(double(state.iterations()) * kBlockBudgetSeconds, benchmark::Counter::kIsRate);
}

void BM_PianoTablesLoad(benchmark::State& state)
{
    for (auto _ : state)
    {
        DedaTables tables;
        benchmark::DoNotOptimize(LoadDedaResource("steinway_deda", tables));
    }
}
} // namespace

BENCHMARK(BM_DedaOscillators)->ArgName("four_lane")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DedaVoice)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PianoTablesLoad)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return RunBenchmarksInTemporaryHome(argc, argv);
}
