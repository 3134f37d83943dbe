// One frame of the semitone conversion and of each note filter for 1, 8 and
// 16 played voices gliding slowly around their notes (so conversions without
// bends re-trigger now and then), against the 2,667 us of a 128-sample block
// at 48 kHz. The peer is what every note module's frame costs at least: the
// input advancing by one frame and one copy of the note frame.
#include "bench/support/TemporaryHomeMain.h"
#include "core/OndrelFrame.h"
#include "framework/InstrumentKind.h"
#include "framework/MotherModuleAPI.h"
#include "modules/midi/BassFilterModule.h"
#include "modules/midi/ChromaticConvertFrame.h"
#include "modules/midi/PitchFilterModule.h"
#include "modules/midi/ScaleFilterModule.h"
#include "modules/midi/StrikeFilterModule.h"
#include "modules/midi/StringFilterModule.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace
{
// A tracker's stream: voices struck together three semitones apart, one per
// string in turn, then gliding by up to 0.7 semitones; every 16th frame one
// of them is struck again (a new voice of age 1).
class Stream
{
public:
    explicit Stream(int voices)
    {
        frame->durationInMs = 128.0f / 48.0f;
        for (int k = 0; k < voices; ++k)
        {
            FrameVoice* v = frame->notes.AppendVoice();
            v->Start(1 + k, 36 + 3 * k, float(36 + 3 * k), 40.0f + 5.0f * float(k), 0.5f, 0, k % 7);
        }
    }
    void Next()
    {
        ++n;
        const int count = frame->notes.count;
        const int restruck = n % 16 == 0 && count > 0 ? (n / 16) % count : -1;
        for (int k = 0; k < count; ++k)
        {
            FrameVoice& v = frame->notes.voices[k];
            const float glide = 0.7f * std::sin(0.05f * float(n) + float(k));
            if (k == restruck)
                v.Start(v.id + 100, v.note, float(v.note) + glide, 80.0f, 0.5f, 0, v.extra);
            else
                v.PushFrame(float(v.note) + glide, 50.0f, 0.5f, frame->durationInMs);
        }
    }
    std::unique_ptr<OndrelFrame> frame = std::make_unique<OndrelFrame>();
    int n = 0;
};

void BM_FrameCopyPeer(benchmark::State& state)
{
    Stream s(int(state.range(0)));
    auto out = std::make_unique<OndrelFrame>();
    for (auto _ : state)
    {
        s.Next();
        *out = *s.frame;
        benchmark::DoNotOptimize(out.get());
    }
}

void BM_ChromaticConvert(benchmark::State& state)
{
    Stream s(int(state.range(0)));
    auto out = std::make_unique<OndrelFrame>();
    VoiceIdMap map;
    const int maxBend = int(state.range(1));
    for (auto _ : state)
    {
        ChromaticConvertFrame(*s.frame, *out, maxBend, map, false);
        s.Next();
        benchmark::DoNotOptimize(out.get());
    }
    state.counters["voices out"] = double(out->notes.count);
}

template <class Module>
void BM_Filter(benchmark::State& state)
{
    MotherModuleAPI api(nullptr, "Tonvik", kInstrumentGuitar, 0);
    auto module = std::make_unique<Module>(api, LoadData{});
    Stream s(int(state.range(0)));
    OndrelFrame* out = nullptr;
    for (auto _ : state)
    {
        out = module->ProcessNoteFrame(s.frame.get());
        s.Next();
        benchmark::DoNotOptimize(out);
    }
    state.counters["voices out"] = double(out != nullptr ? out->notes.count : 0);
}
} // namespace

BENCHMARK(BM_FrameCopyPeer)->ArgName("voices")->Arg(1)->Arg(8)->Arg(16);
BENCHMARK(BM_ChromaticConvert)->ArgsProduct({{1, 8, 16}, {0, 2}})->ArgNames({"voices", "maxBend"});
BENCHMARK_TEMPLATE(BM_Filter, PitchFilterModule)->ArgName("voices")->Arg(1)->Arg(8)->Arg(16);
BENCHMARK_TEMPLATE(BM_Filter, ScaleFilterModule)->ArgName("voices")->Arg(1)->Arg(8)->Arg(16);
BENCHMARK_TEMPLATE(BM_Filter, StrikeFilterModule)->ArgName("voices")->Arg(1)->Arg(8)->Arg(16);
BENCHMARK_TEMPLATE(BM_Filter, StringFilterModule)->ArgName("voices")->Arg(1)->Arg(8)->Arg(16);
BENCHMARK_TEMPLATE(BM_Filter, BassFilterModule)->ArgName("voices")->Arg(1)->Arg(8)->Arg(16);

int main(int argc, char** argv)
{
    return RunBenchmarksInTemporaryHome(argc, argv);
}
