// One frame of the transposer with its switch on, for 8 and 16 played voices,
// against the 2,667 us of a 128-sample block at 48 kHz: every frame follows
// the sounding notes with the shift added; every 16th frame the semitone
// knob moves, so every note is ended and struck again; one string in turn is
// struck again every 4th frame. The peer is what every note module's frame
// costs at least: the input advancing by one frame and one copy of the note
// frame. A second case scales a split block (kind 6).
#include "bench/support/TemporaryHomeMain.h"
#include "core/OndrelFrame.h"
#include "core/SignalBlock.h"
#include "framework/MotherModuleAPI.h"
#include "modules/midi/TransposeModule.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace
{
class Stream
{
public:
    explicit Stream(int voices)
    {
        frame->durationInMs = 128.0f / 48.0f;
        for (int k = 0; k < voices; ++k)
        {
            FrameVoice* v = frame->notes.AppendVoice();
            v->Start(1 + k, 40 + 2 * k, float(40 + 2 * k), 30.0f + 6.0f * float(k), 0.5f, 0, k % 7);
        }
    }
    void Next()
    {
        ++n;
        const int count = frame->notes.count;
        const int restruck = n % 4 == 0 && count > 0 ? (n / 4) % count : -1;
        for (int k = 0; k < count; ++k)
        {
            FrameVoice& v = frame->notes.voices[k];
            const float glide = 0.4f * std::sin(0.05f * float(n) + float(k));
            if (k == restruck)
                v.Start(nextId++, v.note, float(v.note) + glide, 80.0f, 0.5f, 0, v.extra);
            else
                v.PushFrame(float(v.note) + glide, 30.0f + 6.0f * float(k), 0.5f, frame->durationInMs);
        }
    }
    std::unique_ptr<OndrelFrame> frame = std::make_unique<OndrelFrame>();
    int n = 0;
    int32_t nextId = 1000;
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

void BM_Transpose(benchmark::State& state)
{
    MotherModuleAPI api(nullptr, "Tonvik", 10, 0);
    auto module = std::make_unique<TransposeModule>(api, LoadData{});
    module->modulations[TransposeModule::kSwitch].SetValue(1.0);
    Stream s(int(state.range(0)));
    OndrelFrame* out = nullptr;
    int frames = 0;
    for (auto _ : state)
    {
        if (++frames % 16 == 0)
            module->modulations[TransposeModule::kSemitones].SetValue((frames / 16) % 2 == 0 ? 0.5 : 0.75);
        out = module->ProcessNoteFrame(s.frame.get());
        s.Next();
        benchmark::DoNotOptimize(out);
    }
    state.counters["voices out"] = double(out != nullptr ? out->notes.count : 0);
}

void BM_TransposeSplitBlock(benchmark::State& state)
{
    MotherModuleAPI api(nullptr, "Tonvik", 10, 0);
    auto module = std::make_unique<TransposeModule>(api, LoadData{});
    module->modulations[TransposeModule::kSwitch].SetValue(1.0);
    SignalBlock block(128);
    block.AsSplit(48000.0)->part[0][0] = 1.0f;
    OndrelFrame frame;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(module->ProcessAudioFrame(block, &frame));
        if (block.Split()->part[0][0] < 1.0e-30f)
            block.Split()->part[0][0] = 1.0f;
    }
}
} // namespace

BENCHMARK(BM_FrameCopyPeer)->ArgName("voices")->Arg(8)->Arg(16);
BENCHMARK(BM_Transpose)->ArgName("voices")->Arg(8)->Arg(16);
BENCHMARK(BM_TransposeSplitBlock);

int main(int argc, char** argv)
{
    return RunBenchmarksInTemporaryHome(argc, argv);
}
