// The track module's audio pass (additive resynthesis of 6 voices x 11
// partials into a 128-frame block) against the 2.67 ms of a 128-frame block at
// 48 kHz, with allocs_per_block counting heap allocations of the measured
// calls; and one paint of a 1,000-event loop on the looper's circular display
// and on the track module's note roll (render thread, once per frame).
#include "bench/support/TemporaryHomeMain.h"
#include "core/OndrelFrame.h"
#include "core/SignalBlock.h"
#include "core/TransportState.h"
#include "framework/InstrumentKind.h"
#include "framework/MotherModuleAPI.h"
#include "framework/SecretModuleAPI.h"
#include "tests/support/AllocationCounter.h"
#include "tracks/LooperModule.h"
#include "tracks/TrackModule.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

TONVIK_DEFINE_ALLOCATION_HOOKS

namespace
{
constexpr int kLoopLength = 1378; // 8 beats at 120 BPM and 44.1 kHz
constexpr int kEvents = 1000;
constexpr int kEventFrames = 40;

class RunningAPI : public MotherModuleAPI
{
public:
    RunningAPI() : MotherModuleAPI(nullptr, "Tonvik", kInstrumentGuitar, 0)
    {
        transport.playing = true;
        transport.songPosition = 17.5;
    }
    TransportState GetPosition() override { return transport; }
    TransportState transport;
};

// A loop of 1,000 events spread over 8 beats and over three octaves, their
// frames held by the bench.
struct Loop
{
    explicit Loop(LiveTracks::LiveTracksModule& module)
        : pitch(size_t(kEvents) * kEventFrames), level(pitch.size(), 60.0f),
          harmonics(pitch.size() * LiveTracks::kLoopHarmonics, 0.3f)
    {
        for (int e = 0; e < kEvents; ++e)
        {
            const size_t first = size_t(e) * kEventFrames;
            for (int k = 0; k < kEventFrames; ++k)
                pitch[first + size_t(k)] = 45.0f + float((e * 7) % 36);
            module.events.Append({e * kLoopLength / kEvents, kEventFrames, &pitch[first], &level[first],
                                  &harmonics[first * LiveTracks::kLoopHarmonics]});
        }
        module.loopLength.store(kLoopLength);
        module.savedBpm.store(120.0);
    }
    std::vector<float> pitch, level, harmonics;
};

void BM_TrackResynthesis(benchmark::State& state)
{
    RunningAPI api;
    TrackModule track(api, TrackModule::kLongestRecordingSeconds, LoadData{});
    track.Prepare(false, 44100, 128);
    OndrelFrame frame;
    for (int v = 0; v < TrackModule::kVoices; ++v)
    {
        FrameVoice* voice = frame.notes.AppendVoice();
        voice->Start(v + 1, 48 + 5 * v, 48.0f + 5.0f * float(v), 60.0f, 0.5f, 0, 0);
        for (int h = 0; h < kFramePartialCount; ++h)
            voice->partials[h].rawAmplitude = 0.5f / float(h + 1);
    }
    SignalBlock block(128);
    block.Reserve();
    int64_t allocations = 0;
    int64_t blocks = 0;
    for (auto _ : state)
    {
        block.MakeCleared(SignalBlock::kMono);
        block.frames = 128;
        // The levels move every block, so every glide runs.
        for (int v = 0; v < TrackModule::kVoices; ++v)
            frame.notes.voices[v].partials[0].rawAmplitude = (blocks & 1) != 0 ? 0.5f : 0.25f;
        const tonvik::test::ScopedAllocationCount count;
        benchmark::DoNotOptimize(track.ProcessAudioFrame(block, &frame));
        allocations += count.Allocations();
        ++blocks;
    }
    state.counters["allocs_per_block"] = benchmark::Counter(double(allocations) / double(state.iterations()));
    state.counters["voices x partials"] = TrackModule::kVoices * TrackModule::kPartials;
}

void BM_LoopDisplayPaint(benchmark::State& state)
{
    RunningAPI parent;
    SecretModuleAPI api(&parent, 5);
    LooperModule looper(api, LooperModule::kLongestRecordingSeconds, LoadData{});
    looper.Prepare(false, 44100, 128);
    const Loop loop(looper);
    const Sprite panel(400, 300);
    MouseState mouse;
    for (auto _ : state)
    {
        api.ClearSprites();
        looper.PaintBody(panel, mouse, nullptr);
        benchmark::DoNotOptimize(api.GetSprites().data());
    }
    state.counters["events"] = looper.events.Size();
    state.counters["sprites"] = double(api.GetSprites().size());
}

void BM_TrackRollPaint(benchmark::State& state)
{
    RunningAPI parent;
    SecretModuleAPI api(&parent, 5);
    TrackModule track(api, TrackModule::kLongestRecordingSeconds, LoadData{});
    track.Prepare(false, 44100, 128);
    const Loop loop(track);
    const Sprite panel(800, 300);
    MouseState mouse;
    KeyState keys;
    for (auto _ : state)
    {
        api.ClearSprites();
        track.PaintWithEvents(panel, mouse, keys, nullptr);
        benchmark::DoNotOptimize(api.GetSprites().data());
    }
    state.counters["events"] = track.events.Size();
    state.counters["sprites"] = double(api.GetSprites().size());
}
} // namespace

BENCHMARK(BM_TrackResynthesis);
BENCHMARK(BM_LoopDisplayPaint);
BENCHMARK(BM_TrackRollPaint);

int main(int argc, char** argv)
{
    return RunBenchmarksInTemporaryHome(argc, argv, [] {});
}
