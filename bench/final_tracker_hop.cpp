// One hop of each note stage of the base tracker, the front end already
// analysed: the cello and violin stage (TrackHop and PublishVoices) with the
// owner's note range 36..100, and the one-note stage of the bass kind
// (TrackHop) over 28..76; on silence, one bowed tone and two bowed notes, at
// 44.1 and 48 kHz: mean and worst time against the hop of 5.3 ms (48 kHz) or
// 5.8 ms (44.1 kHz), and the voices published per hop.
#include "bench/support/TemporaryHomeMain.h"
#include "core/OndrelFrame.h"
#include "core/SignalBlock.h"
#include "tests/framework/ModuleTestSupport.h"
#include "trackers/base/DFTModule.h"
#include "framework/InstrumentKind.h"
#include "trackers/final/FinalTracker3Module.h"
#include "trackers/final/FinalTrackerModule.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <type_traits>
#include <vector>

namespace
{
// A bowed string: harmonic k at 1/k (up to 20), a 5.5 Hz vibrato of +-0.1
// semitone.
double Bowed(double note, double amplitude, double t, double rate)
{
    const double f0 = NoteToFrequency(note);
    const double swing = std::pow(2.0, 0.1 / 12.0) - 1.0;
    const double phase = 2.0 * M_PI * f0 * (t - swing / (2.0 * M_PI * 5.5) * std::cos(2.0 * M_PI * 5.5 * t));
    double sum = 0.0;
    for (int k = 1; k <= 20 && k * f0 < rate / 2; ++k)
        sum += amplitude / k * std::sin(k * phase);
    return sum;
}

template <typename Stage>
void StageHop(benchmark::State& state)
{
    constexpr bool kTwoNotes = std::is_same_v<Stage, FinalTracker3Module>;
    const int rate = static_cast<int>(state.range(0));
    const int notes = static_cast<int>(state.range(1));
    moduletest::TestModuleAPI api(5);
    api.SetInstrumentKind(kTwoNotes ? kInstrumentCello : kInstrumentBass);
    DFTModule dft(api);
    dft.Prepare(false, rate, 128);
    std::atomic<int32_t> lowest{kTwoNotes ? 36 : 28}, highest{kTwoNotes ? 100 : 76};
    Stage stage(api, &dft, &lowest, &highest);
    stage.Prepare(false, rate, 128);

    const double chord[2] = {57.0, 64.0}; // A3 and E4 on a cello's or violin's strings
    SignalBlock block(256);
    block.Reserve();
    int64_t position = 0;
    auto feed = [&] {
        auto* mono = static_cast<SignalBlock::MonoArea*>(block.MakeCleared(SignalBlock::kMono));
        for (int i = 0; i < 256; ++i, ++position)
        {
            const double t = double(position) / rate;
            double sum = 0.0;
            for (int n = 0; n < notes; ++n)
                sum += Bowed(chord[n], n == 0 ? 0.2 : 0.15, t, rate);
            mono->samples[i] = static_cast<float>(sum);
        }
        dft.ProcessAudioFrame(block, nullptr);
    };
    for (int hop = 0; hop < 40; ++hop)
    {
        feed();
        stage.ProcessAudioFrame(block, nullptr);
    }

    double worst = 0.0;
    int64_t hops = 0, voices = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        feed();
        const DFTModule::Spectra& spectra = *dft.spectra;
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        stage.TrackHop(spectra.bins[DFTModule::kLong], spectra.bins[DFTModule::kMedium],
                       spectra.bins[DFTModule::kShort]);
        if constexpr (kTwoNotes)
            stage.PublishVoices(spectra.bins[DFTModule::kMedium]);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        worst = std::max(worst, seconds);
        ++hops;
        if constexpr (kTwoNotes)
            voices += stage.ResultFrame().notes.count;
        else
            voices += stage.Frame().notes.count;
    }
    state.counters["worst_us"] = worst * 1e6;
    state.counters["hop_us"] = 256.0 / rate * 1e6;
    state.counters["voices"] = hops > 0 ? double(voices) / double(hops) : 0.0;
}
} // namespace

BENCHMARK(StageHop<FinalTracker3Module>)
    ->Name("CelloViolinStageHop")
    ->ArgNames({"rate", "notes"})
    ->ArgsProduct({{44100, 48000}, {0, 1, 2}})
    ->UseManualTime()
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(StageHop<FinalTrackerModule>)
    ->Name("OneNoteStageHop")
    ->ArgNames({"rate", "notes"})
    ->ArgsProduct({{44100, 48000}, {0, 1, 2}})
    ->UseManualTime()
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    return RunBenchmarksInTemporaryHome(argc, argv);
}
