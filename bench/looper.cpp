// The looper's note pass at 120 BPM and 44.1 kHz against the 2.67 ms of a
// 128-frame block at 48 kHz: playing a loop of 100, 1,000 and 10,000 events
// with 8 loop voices sounding, and recording 8 voices at a time (each
// struck again every 40 blocks, so notes keep closing into the arena); beside
// it what any note pass costs at least, one copy of the note frame.
#include "bench/support/FrameCopyPeer.h"
#include "bench/support/TemporaryHomeMain.h"
#include "core/ByteBuffer.h"
#include "core/OndrelFrame.h"
#include "core/StateTextNode.h"
#include "core/TransportState.h"
#include "framework/ArchiveFileTree.h"
#include "framework/InstrumentKind.h"
#include "framework/MotherModuleAPI.h"
#include "tracks/LooperModule.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace
{
using benchnotes::BM_FrameCopyPeer;

using LiveTracks::LiveTracksModule;

constexpr double kBlockBudgetMs = 128.0 / 48000.0 * 1000.0;

// The engine's own transport, running at 120 BPM: one block at 44.1 kHz per
// Advance.
class RunningAPI : public MotherModuleAPI
{
public:
    RunningAPI() : MotherModuleAPI(nullptr, "Tonvik", kInstrumentGuitar, 0)
    {
        transport.playing = true;
        transport.songPosition = 16.0;
    }
    TransportState GetPosition() override { return transport; }
    void Advance() { transport.songPosition += 128.0 / 44100.0 * 2.0; }
    TransportState transport;
};

// A loop of 1,378 blocks whose events start evenly over it, each long
// enough that more than 8 of them always sound together.
std::unique_ptr<LooperModule> LoopOf(RunningAPI& api, int events)
{
    const int frames = 8 * 1378 / events + 10;
    ByteBuffer entry;
    entry.WriteUInt32(1);
    entry.WriteUInt32(uint32_t(events));
    for (int e = 0; e < events; ++e)
    {
        entry.WriteUInt32(uint32_t(int64_t(e) * 1378 / events));
        entry.WriteUInt32(uint32_t(frames));
        for (int k = 0; k < frames * 13; ++k)
            entry.WriteUInt16BigEndian(k < 2 * frames ? 4000 + 100 * (e % 24) : 90);
    }
    ArchiveFileTree folder;
    folder.WriteBuffer("looper 0.bin", entry);
    const std::string text = "{\nlength : 1378\nsamplerate : 44100\nbpm : 120\nnotes : \"looper 0.bin\"\n}\n";
    StateTextParser parser(text.data(), int32_t(text.size()));
    StateTextNode state;
    parser.ParseBlock(state);
    LoadData data;
    data.state = &state;
    data.folder = &folder;
    auto looper = std::make_unique<LooperModule>(api, 30, data);
    looper->Prepare(false, 44100, 128);
    return looper;
}

void Report(benchmark::State& state, int voices, int frames, int events = -1)
{
    if (events >= 0)
        state.counters["events"] = events;
    state.counters["mean loop voices"] = frames > 0 ? double(voices) / frames : 0.0;
    state.counters["block budget ms"] = kBlockBudgetMs;
}

void BM_LooperPlayback(benchmark::State& state)
{
    RunningAPI api;
    auto looper = LoopOf(api, int(state.range(0)));
    OndrelFrame input;
    int voices = 0, frames = 0;
    for (auto _ : state)
    {
        OndrelFrame* out = looper->ProcessNoteFrame(&input);
        api.Advance();
        voices += out->notes.count;
        ++frames;
        benchmark::DoNotOptimize(out);
    }
    Report(state, voices, frames, looper->events.Size());
}

void BM_LooperRecording(benchmark::State& state)
{
    RunningAPI api;
    auto looper = std::make_unique<LooperModule>(api, 30, LoadData{});
    looper->Prepare(false, 44100, 128);
    looper->modulations[LiveTracksModule::kRecord].SetValue(1.0);
    OndrelFrame input;
    input.durationInMs = 128.0f / 44.1f;
    int32_t id = 1;
    int64_t block = 0;
    int offPasses = 0;
    int recorded = 0, frames = 0;
    for (auto _ : state)
    {
        if (block % 40 == 0)
        {
            input.notes.count = 0;
            for (int k = 0; k < 8; ++k)
                input.notes.AppendVoice()->Start(id++, 60 + k, 60.0f + float(k), 80.0f, 0.5f, 0, 0);
        }
        OndrelFrame* out = looper->ProcessNoteFrame(&input);
        benchmark::DoNotOptimize(out);
        for (int v = 0; v < input.notes.count; ++v)
            input.notes.voices[v].PushFrame(60.0f + float(v), 80.0f, 0.5f, input.durationInMs);
        api.Advance();
        ++block;
        // The longest recording turns the switch off; one pass later it goes
        // on again and the next recording replaces the loop.
        if (looper->recording.load())
            offPasses = 0;
        else
            looper->modulations[LiveTracksModule::kRecord].SetValue(offPasses++ > 0 ? 1.0 : 0.0);
        recorded += looper->recording.load() ? 8 : 0;
        ++frames;
    }
    Report(state, recorded, frames);
}
} // namespace

BENCHMARK(BM_LooperPlayback)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_LooperRecording);
BENCHMARK(BM_FrameCopyPeer);

int main(int argc, char** argv)
{
    return RunBenchmarksInTemporaryHome(argc, argv, [] {});
}
