// One 128-frame block of the saw instrument at 48 kHz against the 2,667 us
// block budget:
// - BM_SawVoices: 1, 6 or 16 SAWVoices, each rendering the block sample by
//   sample at its own frequency (the detune spread of AMP 1) into one sum,
//   after the per-block filter set-up the instrument base does.
// - BM_PolySawMOD: the whole instrument (renderer bank on) with 1 and 6 held
//   notes.
#include "bench/support/TemporaryHomeMain.h"
#include "core/OndrelFrame.h"
#include "core/SignalBlock.h"
#include "framework/InstrumentKind.h"
#include "framework/MotherModuleAPI.h"
#include "instruments/PolySawMOD.h"
#include "instruments/SAWVoice.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
constexpr int kSawRate = 48000;
constexpr int kSawFrames = 128;
constexpr double kSawAmount = 0.135; // AMP at 1

void BM_SawVoices(benchmark::State& state)
{
    const int count = int(state.range(0));
    std::vector<SAWVoice> voices(static_cast<size_t>(count));
    std::vector<double> frequencies;
    for (int i = 0; i < count; ++i)
        frequencies.push_back(NoteToFrequency(40.0 + 2.0 * i) / kSawRate);
    FrameVoice frameVoice;
    float left[kSawFrames], right[kSawFrames];
    for (auto _ : state)
    {
        std::fill(left, left + kSawFrames, 0.0f);
        std::fill(right, right + kSawFrames, 0.0f);
        for (int v = 0; v < count; ++v)
        {
            SAWVoice& voice = voices[size_t(v)];
            voice.UpdateParameters(frameVoice, 0.0, 0, 0, 0.0f, 0.0f, 0.0f, 0.5f);
            for (int k = 0; k < kSawFrames; ++k)
            {
                float pair[2];
                voice.RenderSample(pair, frequencies[size_t(v)], kSawAmount);
                left[k] += 0.2f * pair[0];
                right[k] += 0.2f * pair[1];
            }
        }
        benchmark::DoNotOptimize(left[0]);
        benchmark::DoNotOptimize(right[kSawFrames - 1]);
    }
}

void BM_PolySawMOD(benchmark::State& state)
{
    MotherModuleAPI api(nullptr, "Tonvik", kInstrumentGuitar, 0);
    PolySawMOD mod(api);
    mod.Prepare(true, kSawRate, kSawFrames);
    OndrelFrame frame;
    frame.durationInMs = 1000.0f * kSawFrames / kSawRate;
    for (int i = 0; i < int(state.range(0)); ++i)
        frame.notes.AppendVoice()->Start(1 + i, 40 + 3 * i, float(40 + 3 * i), 80.0f, 0.5f, 0, 0);
    SignalBlock block(kSawFrames);
    block.Reserve();
    long b = 0;
    for (auto _ : state)
    {
        auto* area = static_cast<SignalBlock::StereoArea*>(block.MakeCleared(SignalBlock::kStereo));
        for (int k = 0; k < kSawFrames; ++k)
            area->left[k] = area->right[k] = 0.1f * float(std::sin(0.05 * double(b * kSawFrames + k)));
        mod.ProcessAudioFrame(block, &frame);
        benchmark::DoNotOptimize(block.data);
        for (int i = 0; i < frame.notes.count; ++i)
        {
            FrameVoice& v = frame.notes.voices[i];
            v.PushFrame(float(v.note), 80.0f, 0.5f, frame.durationInMs);
        }
        ++b;
    }
    state.counters["slots"] = double(mod.Slots().size());
}
} // namespace

BENCHMARK(BM_SawVoices)->ArgName("voices")->Arg(1)->Arg(6)->Arg(16)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PolySawMOD)->ArgName("notes")->Arg(1)->Arg(6)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    return RunBenchmarksInTemporaryHome(argc, argv);
}
