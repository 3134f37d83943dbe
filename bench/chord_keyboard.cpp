// Chord naming of one frame of 6 voices (in two keys, on chords that change
// every 32 frames) and the keyboard's audio pass (6 input voices, the
// pointer note held and moved every 8 frames), against the 2,667 us of a
// 128-sample block at 48 kHz. The peer is the least any note module pays per
// frame: one copy of the note frame.
#include "bench/support/TemporaryHomeMain.h"
#include "core/OndrelFrame.h"
#include "framework/InstrumentKind.h"
#include "framework/MotherModuleAPI.h"
#include "modules/midi/ChordNameModule.h"
#include "modules/midi/ChordTables.h"
#include "modules/midi/KeyboardModule.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
// Six strings strummed: a new chord shape every 32 frames, slight vibrato.
class Strum
{
public:
    Strum()
    {
        frame->durationInMs = 128.0f / 48.0f;
        Restrike();
    }
    void Next()
    {
        if (++n % 32 == 0)
            Restrike();
        for (int k = 0; k < frame->notes.count; ++k)
        {
            FrameVoice& v = frame->notes.voices[k];
            v.PushFrame(float(v.note) + 0.1f * float((n + k) % 5 - 2), 60.0f, 0.5f, frame->durationInMs);
        }
    }
    std::unique_ptr<OndrelFrame> frame = std::make_unique<OndrelFrame>();

private:
    void Restrike()
    {
        // Open-position shapes: E, Am7, C, G7, Dm, F#dim-ish.
        static const int shapes[6][6] = {{40, 47, 52, 56, 59, 64}, {45, 52, 55, 60, 64, 67}, {48, 52, 55, 60, 64, 67},
                                         {43, 47, 50, 53, 59, 65}, {50, 57, 62, 65, 69, 74}, {42, 48, 54, 57, 60, 66}};
        const int* shape = shapes[(n / 32) % 6];
        frame->notes.count = 0;
        for (int k = 0; k < 6; ++k)
        {
            FrameVoice* v = frame->notes.AppendVoice();
            v->Start(n * 6 + k + 1, shape[k], float(shape[k]), 80.0f, 0.5f, 0, k);
        }
    }
    int n = 0;
};

void BM_FrameCopyPeer(benchmark::State& state)
{
    Strum s;
    auto out = std::make_unique<OndrelFrame>();
    for (auto _ : state)
    {
        s.Next();
        *out = *s.frame;
        benchmark::DoNotOptimize(out.get());
    }
}

void BM_FindChordNames(benchmark::State& state)
{
    Strum s;
    ChordCandidateList list;
    int64_t values[6];
    for (auto _ : state)
    {
        for (int k = 0; k < 6; ++k)
            values[k] = s.frame->notes.voices[k].note + 3;
        FindChordNames(list, 3, values, 6);
        benchmark::DoNotOptimize(ChooseChordCandidate(list, 3));
        s.Next();
    }
}

void BM_ChordNameModule(benchmark::State& state)
{
    MotherModuleAPI api(nullptr, "Tonvik", kInstrumentGuitar, 0);
    auto module = std::make_unique<ChordNameModule>(api, LoadData{});
    module->key.store(int(state.range(0)));
    SignalBlock block;
    Strum s;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(module->ProcessAudioFrame(block, s.frame.get()));
        s.Next();
    }
    state.counters["root"] = module->chordRoot.load();
}

void BM_KeyboardAudioPass(benchmark::State& state)
{
    MotherModuleAPI api(nullptr, "Tonvik", kInstrumentGuitar, 0);
    auto module = std::make_unique<KeyboardModule>(api, LoadData{});
    SignalBlock block;
    Strum s;
    int n = 0;
    OndrelFrame* out = nullptr;
    for (auto _ : state)
    {
        if (++n % 8 == 0)
            module->PushPointerEvent({60 + (n / 8) % 12, 0.0f, 90.0f, 0.4f});
        out = module->ProcessAudioFrame(block, s.frame.get());
        module->ObserveFrame(out);
        benchmark::DoNotOptimize(out);
        s.Next();
    }
    state.counters["voices out"] = double(out != nullptr ? out->notes.count : 0);
}
} // namespace

BENCHMARK(BM_FrameCopyPeer);
BENCHMARK(BM_FindChordNames);
BENCHMARK(BM_ChordNameModule)->ArgName("key")->Arg(0)->Arg(3);
BENCHMARK(BM_KeyboardAudioPass);

int main(int argc, char** argv)
{
    return RunBenchmarksInTemporaryHome(argc, argv);
}
